// The local directory page: where archives and index copies are stored or read from.
#include "wizard/local_dir_page.h"

#include "core/log.h"
#include "core/mkdir.h"
#include "core/mount.h"
#include "core/options/option.h"
#include "core/settings.h"
#include "core/state.h"
#include "resource.h"
#include "wizard/startup.h"

static StringOption local_package_dir_option("", 'l', "local-package-dir", IDS_HELP_LOCAL_PACKAGE_DIR, false);

namespace {

const char *const last_cache_key = "last-cache";

} // namespace

LocalDirPrefs::LocalDirPrefs() {
    if (!local_package_dir_option.value().empty()) {
        local_dir = local_package_dir_option.value();
        return;
    }
    SettingsStore *store = SettingsStore::instance();
    if (const char *saved = store ? store->lookup(last_cache_key) : nullptr)
        local_dir = saved;
}

void LocalDirPrefs::save() {
    if (SettingsStore *store = SettingsStore::instance())
        store->assign(last_cache_key, local_dir.c_str());
    // Log entries stay in memory until the exit writes them, so the whole log of the run ends
    // up in the new place.
    global_log().clear_targets();
    const std::string root = root_native_path();
    if (!download_only && !root.empty()) {
        make_dirs(MAKE_DIRS_SELF, posix_to_native("/var/log"), 01777);
        global_log().add_target(LOG_DETAIL, posix_to_native("/var/log/setup.log.full"), false);
        global_log().add_target(LOG_SUMMARY, posix_to_native("/var/log/setup.log"), true);
        return;
    }
    const std::string prefix = log_directory_prefix(local_dir);
    global_log().add_target(LOG_DETAIL, prefix + "setup.log.full", false);
    global_log().add_target(LOG_SUMMARY, prefix + "setup.log", true);
}
