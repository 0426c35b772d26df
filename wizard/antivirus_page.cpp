// The anti-virus page: offers to stop a known on-access scanner for the run.
#include "core/options/option.h"
#include "resource.h"

static BoolOption disable_antivirus_option(false, 'A', "disable-buggy-antivirus", IDS_HELP_DISABLE_ANTIVIRUS);
