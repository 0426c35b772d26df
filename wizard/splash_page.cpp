// The splash page: greets the user with the program's version and links to the web site.
#include "wizard/splash_page.h"

#include "core/platform.h"
#include "core/strings.h"
#include "core/version.h"
#include "resource.h"

namespace {

// Fills the splash dialog once it exists: init_dialog writes the version line, the notice and the
// link targets, and an unattended run passes straight on.
const char web_site[] = "https://www.korvex.org/";
const char translate_page[] = "https://www.korvex.org/setup/translate";

} // namespace

SplashPage::SplashPage() {
    size_tracker().add_table(splash_page_anchors);
}

bool SplashPage::create() {
    return PropertyPage::create(IDD_SPLASH);
}

void SplashPage::init_dialog() {
    set_item_string(handle(), IDC_VERSION,
                    std::string(KVX_SETUP_VERSION) + " (" + machine_name(build_machine()) + ")");
    set_item_wtext(handle(), IDC_SPLASH_NOTICE, load_wstring(IDS_SPLASH_NOTICE));
    set_item_text(handle(), IDC_SPLASH_URL, web_site);
    set_link_url(IDC_SPLASH_URL, web_site);
    // Only the target is set here, whereas the web site control above also gets its address as
    // visible text.
    set_link_url(IDC_SPLASH_TRANSLATE, translate_page);
}

int SplashPage::unattended_step() {
    return PAGE_MOVE_ON;
}
