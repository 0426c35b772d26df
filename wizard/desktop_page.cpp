// The finish page: the run's outcome and the shortcut boxes.
#include "wizard/desktop_page.h"

#include "core/exit.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "install/desktop.h"
#include "resource.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"

namespace {

bool download_only_run() {
    return install_source == IDC_SOURCE_DOWNLOAD;
}

// Runs on a click of either box and again from Back and Finish, so the globals match the boxes
// even when no click came first.
void take_box_states(HWND page) {
    create_desktop_shortcut = IsDlgButtonChecked(page, IDC_ROOT_DESKTOP) == BST_CHECKED;
    create_start_menu_shortcut = IsDlgButtonChecked(page, IDC_ROOT_MENU) == BST_CHECKED;
}

bool desktop_item_callback(HWND page, int control_id, HWND, int) {
    if (control_id == IDC_ROOT_DESKTOP || control_id == IDC_ROOT_MENU)
        take_box_states(page);
    return false;
}

// Whether the shortcut in the folder is still to be made; the special folder is logged first.
bool shortcut_missing(const std::string &special, const std::string &folder, const char *what) {
    log_detail_printf(what, special.c_str());
    // An answer of 0 means the shortcut file exists; any other answer counts as missing and leads
    // to a ticked box. `what` serves as the format of the log line above, so it needs exactly one
    // %s.
    return exists_posix(shortcut_path(folder, shortcut_title()).c_str(), 0) != 0;
}

} // namespace

// A nonzero exit_message wins in either mode: (118, true) gives 118, while (0, true) gives
// IDS_NOTE_DOWNLOAD_COMPLETE and (0, false) gives IDS_NOTE_INSTALL_COMPLETE.
unsigned status_message_id(int exit_message, bool download_only_run) {
    if (exit_message)
        return static_cast<unsigned>(exit_message);
    return download_only_run ? IDS_NOTE_DOWNLOAD_COMPLETE : IDS_NOTE_INSTALL_COMPLETE;
}

DesktopSetupPage::DesktopSetupPage() {
    size_tracker().add_table(desktop_page_anchors);
}

bool DesktopSetupPage::create() {
    return create_with_hooks(nullptr, desktop_item_callback, IDD_DESKTOP);
}

void DesktopSetupPage::init_dialog() {
    set_control_font(IDC_STATUS_HEADER, "MS Shell Dlg", 8, FW_BOLD);
    // This page's two header titles stand where other pages have control 552: bold like it.
    set_control_font(IDC_STATIC_ICONS_TITLE, "MS Shell Dlg", 8, FW_BOLD);
    set_control_font(IDC_STATIC_DOWNLOAD_TITLE, "MS Shell Dlg", 8, FW_BOLD);
}

// Works out the choices afresh on each activation from the options and the shortcuts on disk, so
// boxes changed before a trip back to the chooser are not remembered.
void DesktopSetupPage::page_activated() {
    const bool download = download_only_run();
    // Cleared first because a download-only run, or an option that rules a shortcut out, skips the
    // checks below and must not keep a value from an earlier visit.
    create_desktop_shortcut = false;
    create_start_menu_shortcut = false;
    if (!no_shortcuts_option.value() && !download) {
        if (!no_startmenu_option.value()) {
            // The special folder is only logged here; the shortcut is looked for in
            // start_menu_folder(). For the desktop one folder serves both purposes.
            const std::string special = start_menu_special_folder();
            create_start_menu_shortcut =
                shortcut_missing(special, start_menu_folder(), "Program directory for program link: %s");
        }
        if (!no_desktop_option.value()) {
            const std::string special = desktop_special_folder();
            create_desktop_shortcut =
                shortcut_missing(special, special, "Desktop directory for desktop link: %s");
        }
    }

    EnableWindow(item(IDC_ROOT_DESKTOP), !download);
    EnableWindow(item(IDC_ROOT_MENU), !download);
    // The download titles and the icon titles exclude each other: one pair is shown and the other
    // hidden on each activation, since the mode may have changed since the last one.
    for (int id : {IDC_STATIC_DOWNLOAD_TITLE, IDC_STATIC_DOWNLOAD_SUBTITLE})
        ShowWindow(item(id), download ? SW_SHOW : SW_HIDE);
    for (int id : {IDC_STATIC_ICONS_TITLE, IDC_STATIC_ICONS_SUBTITLE})
        ShowWindow(item(id), download ? SW_HIDE : SW_SHOW);
    CheckDlgButton(handle(), IDC_ROOT_DESKTOP, create_desktop_shortcut ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(handle(), IDC_ROOT_MENU, create_start_menu_shortcut ? BST_CHECKED : BST_UNCHECKED);

    const std::wstring format = load_wstring(status_message_id(exit_message_id, download));
    const std::string log_path = to_backslashes(global_log().target_path(LOG_DETAIL));
    set_item_wtext(handle(), IDC_STATUS, wide_format(format.c_str(), log_path.c_str()));
}

int DesktopSetupPage::back_pressed() {
    take_box_states(handle());
    return IDD_CHOOSE;
}

// The boxes are read before create_shortcuts so that their final state is in the globals by then.
// A download-only run skips the call whatever the boxes say.
int DesktopSetupPage::finish_pressed() {
    take_box_states(handle());
    if (!download_only_run())
        create_shortcuts();
    return 1;
}

// Finish is pressed when the posted message arrives, after this step has returned PAGE_STAY, not
// from inside the step.
int DesktopSetupPage::unattended_step() {
    post_to_self(AutoFinish);
    return PAGE_STAY;
}

bool DesktopSetupPage::handle_app_message(UINT message, WPARAM, LPARAM) {
    if (message != AutoFinish)
        return false;
    // A page without an owner has no button to press, but the message still counts as handled.
    if (owner())
        owner()->press_wizard_button(PSBTN_FINISH);
    return true;
}
