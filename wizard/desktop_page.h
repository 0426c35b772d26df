// The finish page (dialog 219): the outcome of the run with the path of the full log and, after
// an installation, the choice of the terminal's shortcuts, made when Finish is pressed.
#pragma once

#include "wizard/property_page.h"

class DesktopSetupPage : public PropertyPage {
public:
    DesktopSetupPage();
    // The page record from dialog 219 with desktop_item_callback.
    bool create();

    // AutoFinish presses Finish.
    bool handle_app_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void init_dialog() override;
    // The boxes by the options and the shortcuts already there, and the status text.
    void page_activated() override;
    // Back to the chooser (213).
    int back_pressed() override;
    // Makes the chosen shortcuts after an installation.
    int finish_pressed() override;
    // Posts AutoFinish to itself and stays.
    int unattended_step() override;
};

// The string id of the status text: the closing note chosen during the run, else the normal
// end's note (110 after a download-only run, 107 after an installation).
unsigned status_message_id(int exit_message, bool download_only_run);
