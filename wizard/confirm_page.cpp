// The confirmation page: the review of the plan and the task it leads to.
#include "wizard/confirm_page.h"

#include "catalogue/package_db.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/progress_page.h"

#include <algorithm>

namespace {

// The package record of a planned version, or null.
packagemeta *package_of(const VersionHandle &version) {
    // The lookup is by name alone, so the record's target may be another version than the one
    // passed in; review_text relies on comparing the two.
    return PackageDatabase().find_package(PackageConstraint(version.name()));
}

// "<action> <name> <version>"; names and versions are UTF-8.
std::wstring plan_line(unsigned action_id, const VersionHandle &version) {
    return load_wstring(action_id) + L" " + utf8_to_wide(version.name()) + L" " +
           utf8_to_wide(version.version_string());
}

} // namespace

std::wstring review_text(const std::vector<PlannedAction> &plan) {
    const bool download = install_source == IDC_SOURCE_DOWNLOAD;
    const std::wstring automatic = L" " + load_wstring(IDS_REVIEW_AUTOMATIC);
    std::vector<std::wstring> removals, installs;
    for (const PlannedAction &action : plan) {
        // In download mode an erase matches neither branch and is dropped, so a plan of erasures
        // alone reads as no changes.
        if (action.kind == PLANNED_ERASE && !download) {
            std::wstring line = plan_line(IDS_REVIEW_UNINSTALL, action.version);
            // The user chose a removal by clearing the target; anything else came from the solver.
            packagemeta *package = package_of(action.version);
            if (package && package->target)
                line += automatic;
            removals.push_back(line);
        } else if (action.kind == PLANNED_INSTALL) {
            std::wstring line =
                plan_line(download ? IDS_REVIEW_DOWNLOAD : IDS_REVIEW_INSTALL, action.version);
            // Source versions get the source mark and are never marked automatic, since the target
            // they would be compared with is a binary choice.
            if (action.version.is_source()) {
                line += L" " + load_wstring(IDS_REVIEW_SOURCE);
            } else {
                packagemeta *package = package_of(action.version);
                // With target 2.0, a planned 2.0 is the user's own choice and stays plain, while a
                // planned 2.1, or any version when the target is empty, is marked automatic.
                if (package && (!package->target || package->target != action.version))
                    line += automatic;
            }
            installs.push_back(line);
        }
    }
    // Whole lines are sorted by character code. Lines in a group start with the same action word,
    // so the name decides, with capitals before small letters.
    std::sort(removals.begin(), removals.end());
    std::sort(installs.begin(), installs.end());
    std::wstring text;
    // Removals come before installs. Each line ends in CR LF, which a multi-line edit control
    // needs to break the line.
    for (const auto *group : {&removals, &installs})
        for (const std::wstring &line : *group)
            text += line + L"\r\n";
    if (text.empty())
        text = load_wstring(IDS_REVIEW_NO_CHANGES);
    return text;
}

ConfirmPage::ConfirmPage() {
    size_tracker().add_table(confirm_page_anchors);
}

bool ConfirmPage::create() {
    return PropertyPage::create(IDD_CONFIRM);
}

void ConfirmPage::init_dialog() {
    set_control_font(IDC_CONFIRM_EDIT, "MS Shell Dlg", 10, FW_NORMAL);
}

// The text is built anew at each activation from the stored solution, so a plan changed after
// going back is shown, provided the solver has run before this page appears.
void ConfirmPage::page_activated() {
    set_item_wtext(handle(), IDC_CONFIRM_EDIT, review_text(PackageDatabase().solution.actions()));
    // Next has the focus, so Enter goes on.
    if (HWND sheet = GetParent(handle()))
        if (HWND next = GetDlgItem(sheet, 0x3024))
            PostMessageW(sheet, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
}

// Only a local-directory install goes straight to installing; the other sources begin with the
// download. The task is set before the page id is returned, so the progress page has it when it is
// shown.
int ConfirmPage::next_pressed() {
    progress_page.set_next_task(install_source == IDC_SOURCE_LOCALDIR ? RunInstall : RunDownload);
    return IDD_INSTATUS;
}

int ConfirmPage::back_pressed() {
    return IDD_CHOOSE;
}

// Goes on exactly as Next does, so an unattended run never waits for the review.
int ConfirmPage::unattended_step() {
    return next_pressed();
}
