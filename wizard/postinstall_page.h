// The post-install results page: the report of the maintenance scripts that failed. The wizard
// shows it only when the post-install worker sent it a non-empty report.
#pragma once

#include "wizard/property_page.h"

#include <string>

class PostInstallResultsPage : public PropertyPage {
public:
    PostInstallResultsPage();
    // Creates the page from dialog 222.
    bool create();

    // Stored by the post-install worker before it posts its result.
    void set_report(const std::string &report) { report_ = report; }
    const std::string &report() const { return report_; }

    // The report's font: "MS Shell Dlg" 10, normal.
    void init_dialog() override;
    // Shows the report. Back is not offered: the download, install and post-install steps before
    // this page are done and must not run again.
    void page_activated() override;
    // The finishing page (219).
    int next_pressed() override;
    // Stays: there is nothing to go back to.
    int back_pressed() override;
    // Moves on.
    int unattended_step() override;

private:
    std::string report_;
};

// The one results page.
extern PostInstallResultsPage postinstall_results_page;
