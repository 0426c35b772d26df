// The source page's choice kept between runs: download only, install from the internet, or
// install from a local directory (install_source).
#pragma once

#include "wizard/property_page.h"

// The source page (dialog 202).
class SourcePage : public PropertyPage {
public:
    // The page record from dialog 202 with source_radio_hook.
    bool create();

    // Preselects a radio by the options, the mode and the saved choice, and stores it in
    // install_source.
    void page_activated() override;
    // Logs the choice.
    void page_deactivated() override;
    // All three: install_source and download_only from the checked radio; move on.
    int next_pressed() override;
    int back_pressed() override;
    int unattended_step() override;
};

// The radio page_activated preselects: both "download" and "local-install" (or neither option
// with an unattended run or no saved choice) give 501; only "download" 500; only
// "local-install" 502; otherwise the saved choice.
int preselected_source(bool download, bool local_install, int unattended, int saved);

// The source id (IDC_SOURCE_*) a "last-action" value names, compared without regard to case:
// "Download" 500, "Download,Install" 501, "Install" 502, anything else 501.
int parse_source_choice(const char *text);
// The "last-action" value of a source id; null for 0 and any other value.
const char *source_choice_setting(int source);

// A scoped object of start-up: construction sets install_source from "last-action" when the
// setting exists; destruction stores install_source back unless it is still 0.
class SourcePrefs {
public:
    SourcePrefs();
    ~SourcePrefs();
    SourcePrefs(const SourcePrefs &) = delete;
    SourcePrefs &operator=(const SourcePrefs &) = delete;
};
