// The source page: download only, install from the internet, or install from a local directory.
#include "wizard/source_page.h"

#include "core/options/option.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/text.h"
#include "resource.h"

static BoolOption download_option(false, 'D', "download", IDS_HELP_DOWNLOAD);
static BoolOption local_install_option(false, 'L', "local-install", IDS_HELP_LOCAL_INSTALL);

namespace {

const char *const last_action_key = "last-action";

} // namespace

int parse_source_choice(const char *text) {
    if (case_insensitive_compare(text, "Download") == 0)
        return IDC_SOURCE_DOWNLOAD;
    if (case_insensitive_compare(text, "Install") == 0)
        return IDC_SOURCE_LOCALDIR;
    return IDC_SOURCE_NETINST;
}

const char *source_choice_setting(int source) {
    switch (source) {
    case IDC_SOURCE_DOWNLOAD:
        return "Download";
    case IDC_SOURCE_NETINST:
        return "Download,Install";
    case IDC_SOURCE_LOCALDIR:
        return "Install";
    default:
        return nullptr;
    }
}

SourcePrefs::SourcePrefs() {
    SettingsStore *store = SettingsStore::instance();
    if (const char *saved = store ? store->lookup(last_action_key) : nullptr)
        install_source = parse_source_choice(saved);
}

SourcePrefs::~SourcePrefs() {
    SettingsStore *store = SettingsStore::instance();
    if (const char *value = source_choice_setting(install_source))
        if (store)
            store->assign(last_action_key, value);
}
