// The source page: download only, install from the internet, or install from a local directory.
#include "wizard/source_page.h"

#include "core/log.h"
#include "core/options/option.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/text.h"
#include "resource.h"

// Maps the checked source radio to install_source and download_only and carries the choice from
// run to run. SourcePrefs loads install_source from the settings store, page_activated lets the
// options override it and sets the radios, and a click, Next, Back or the unattended step reads
// the radios back through take_checked_source. The SourcePrefs destructor saves whatever
// install_source holds by then, so that object has to outlive the page's use.
static BoolOption download_option(false, 'D', "download", IDS_HELP_DOWNLOAD);
static BoolOption local_install_option(false, 'L', "local-install", IDS_HELP_LOCAL_INSTALL);

namespace {

const char *const last_action_key = "last-action";
// The zero ends the list: get_checked_radio and set_checked_radio walk it until they meet 0.
const int radio_ids[] = {IDC_SOURCE_NETINST, IDC_SOURCE_DOWNLOAD, IDC_SOURCE_LOCALDIR, 0};

// install_source and download_only from the checked radio (501 when none is checked).
void take_checked_source(HWND page) {
    int checked = get_checked_radio(page, radio_ids);
    install_source = checked ? checked : IDC_SOURCE_NETINST;
    // page_activated sets install_source alone, so download_only catches up with a preselected
    // source only when the radios are read here.
    download_only = install_source == IDC_SOURCE_DOWNLOAD;
}

bool source_radio_hook(HWND page, int control_id, HWND, int) {
    if (control_id == IDC_SOURCE_DOWNLOAD || control_id == IDC_SOURCE_NETINST ||
        control_id == IDC_SOURCE_LOCALDIR)
        take_checked_source(page);
    return false;
}

} // namespace

int preselected_source(bool download, bool local_install, int unattended, int saved) {
    if (download && local_install)
        return IDC_SOURCE_NETINST;
    if (download)
        return IDC_SOURCE_DOWNLOAD;
    if (local_install)
        return IDC_SOURCE_LOCALDIR;
    // An unattended run ignores the saved choice: with neither option given, saved 502 yields 502
    // attended but 501 unattended.
    if (unattended || saved == 0)
        return IDC_SOURCE_NETINST;
    return saved;
}

bool SourcePage::create() {
    return create_with_hooks(nullptr, source_radio_hook, IDD_SOURCE);
}

void SourcePage::page_activated() {
    install_source = preselected_source(download_option.value(), local_install_option.value(),
                                        unattended_mode, install_source);
    set_checked_radio(handle(), radio_ids, install_source);
    // An install_source that matches no radio would leave all three unchecked, so the network
    // radio is the fallback.
    if (!is_button_checked(IDC_SOURCE_DOWNLOAD) && !is_button_checked(IDC_SOURCE_LOCALDIR))
        set_checked_radio(handle(), radio_ids, IDC_SOURCE_NETINST);
}

void SourcePage::page_deactivated() {
    const char *what = install_source == IDC_SOURCE_DOWNLOAD  ? "download"
                       : install_source == IDC_SOURCE_NETINST ? "network install"
                                                              : "from local dir";
    Log(LOG_SUMMARY) << "source: " << what << endLog;
}

int SourcePage::next_pressed() {
    take_checked_source(handle());
    return PAGE_MOVE_ON;
}

int SourcePage::back_pressed() {
    return next_pressed();
}

int SourcePage::unattended_step() {
    return next_pressed();
}

int parse_source_choice(const char *text) {
    if (case_insensitive_compare(text, "Download") == 0)
        return IDC_SOURCE_DOWNLOAD;
    if (case_insensitive_compare(text, "Install") == 0)
        return IDC_SOURCE_LOCALDIR;
    // "Download,Install", which source_choice_setting writes for a network install, has no test of
    // its own and ends here together with unknown text.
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
    // A null value skips the write, so an earlier "last-action" stays as it was.
    if (const char *value = source_choice_setting(install_source))
        if (store)
            store->assign(last_action_key, value);
}
