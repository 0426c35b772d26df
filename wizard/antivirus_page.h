// The anti-virus page: shown only while a known on-access scanner service ("AvSynMgr") runs; it
// offers to stop the service for the run, and an exit hook starts it again.
#pragma once

#include "wizard/property_page.h"

class AntiVirusPage : public PropertyPage {
public:
    // Looks for the service (logged), registers restart_antivirus_service as an exit hook and
    // fills the page record from dialog 218 with antivirus_radio_hook. Always true.
    bool create();

    // Whether the service was found running.
    bool is_applicable() const override;
    void page_activated() override;
    // Stops the service when it was found and "Disable" is chosen; a failure is logged and
    // turns the anti-virus logic off.
    void page_deactivated() override;
    int next_pressed() override;
    int back_pressed() override;
    // Moves on. With "disable-buggy-antivirus" the service is stopped first, since a page passed
    // over this way is never deactivated.
    int unattended_step() override;
};

// The anti-virus state, for tests: found running, the choice (556 stop, 557 leave alone) and
// whether the service is running as far as this run knows.
struct AntiVirusState {
    bool detected;
    int choice;
    bool running;
};
AntiVirusState antivirus_state();

// The exit hook: starts the service again when this run stopped it; a failure is logged.
void restart_antivirus_service();
