// The splash page: the first page of the wizard, with the version line and two links.
#pragma once

#include "wizard/property_page.h"

class SplashPage : public PropertyPage {
public:
    SplashPage();
    // Creates the page from dialog 200.
    bool create();

    void init_dialog() override;
    // Nothing to decide: moves on.
    int unattended_step() override;
};
