// The confirmation page (dialog 225): the plan, one line per package to remove and per package
// to install or download, before anything is changed.
#pragma once

#include "catalogue/solver.h"
#include "wizard/property_page.h"

#include <string>
#include <vector>

class ConfirmPage : public PropertyPage {
public:
    ConfirmPage();
    // The page record from dialog 225.
    bool create();

    // The font of the review text.
    void init_dialog() override;
    // Shows the review text of the current plan.
    void page_activated() override;
    // The progress page with RunInstall (local-directory install) or RunDownload: 216.
    int next_pressed() override;
    // Back to the chooser (213), past the problems page.
    int back_pressed() override;
    int unattended_step() override;
};

// The review text of `plan` for the current install_source: the uninstall lines (none in a
// download-only run), then the install or download lines, each group sorted; lines end with
// CR LF; "No changes" (1203) when there is none.
std::wstring review_text(const std::vector<PlannedAction> &plan);
