// Acquisition of the package indexes: from the local package directory or from every selected
// site, through the signature gate, into the package database.
#include "core/options/option.h"
#include "resource.h"

static BoolOption no_verify_option(false, 'X', "no-verify", IDS_HELP_NO_VERIFY);
static BoolOption no_version_check_option(false, 0, "no-version-check", IDS_HELP_NO_VERSION_CHECK);
static StringOption ini_basename_option("setup", 'i', "ini-basename", IDS_HELP_INI_BASENAME, false);

#include "catalogue/index_acquisition.h"
#include "core/platform.h"
#include "core/state.h"

std::string ini_basename() {
    return ini_basename_option.value();
}

std::string current_arch_name() {
    return machine_name(target_machine);
}
