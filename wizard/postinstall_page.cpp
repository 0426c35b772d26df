// The post-install results page.
#include "wizard/postinstall_page.h"

#include "core/text.h"
#include "resource.h"
#include "wizard/prop_sheet.h"

PostInstallResultsPage postinstall_results_page;

PostInstallResultsPage::PostInstallResultsPage() {
    size_tracker().add_table(postinstall_page_anchors);
}

bool PostInstallResultsPage::create() {
    return PropertyPage::create(IDD_POSTINSTALL);
}

void PostInstallResultsPage::init_dialog() {
    set_control_font(IDC_POSTINSTALL_EDIT, "MS Shell Dlg", 10, FW_NORMAL);
}

void PostInstallResultsPage::page_activated() {
    SetDlgItemTextW(handle(), IDC_POSTINSTALL_EDIT, utf8_to_wide(report_).c_str());
    // Back would lead to the progress page, which starts its task again: the downloads, the
    // installation and the scripts would all run a second time.
    if (owner())
        owner()->set_wizard_buttons(is_last() ? PSWIZB_FINISH : PSWIZB_NEXT);
}

int PostInstallResultsPage::next_pressed() {
    return IDD_DESKTOP;
}

int PostInstallResultsPage::back_pressed() {
    return PAGE_STAY;
}

int PostInstallResultsPage::unattended_step() {
    return PAGE_MOVE_ON;
}
