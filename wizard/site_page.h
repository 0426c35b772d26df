// The site page (dialog 204): the known download sites, the user's choice among them and sites
// the user types; on Next the warning about chosen mirrors that left the official list (dialog
// 221), the mirror cache, and the index download. Also the start of the mirror-list worker.
#pragma once

#include "core/win.h"
#include "wizard/property_page.h"

class SitePage : public PropertyPage {
public:
    SitePage();
    // The page record from dialog 204.
    bool create();

    void init_dialog() override;
    void page_activated() override;
    bool handle_command(int control_id, HWND control, int notification) override;
    // Stores the choice, warns about dropped mirrors (stays on "No"), rewrites the mirror cache
    // when the list is fresh, logs "site: " and each chosen url, and goes to the progress page
    // with the index download (216).
    int next_pressed() override;
    int back_pressed() override;
    // As Next when an item is chosen; otherwise logs "No package repository site(s) specified"
    // and cannot continue.
    int unattended_step() override;

    // The list box rebuilt from all_sites: the chosen sites and every site that is not noshow,
    // the chosen ones selected.
    void refill_list();
    // selected_sites becomes the sites of the selected items, in list order.
    void store_selection();

private:
    void update_buttons();
    void add_typed_site();
};

// The mirrors of selected_sites that have left the published list but were in the cached one,
// collected into dropped_sites and dropped_mirrors_text. 2 when there are none (or the user asks
// not to be warned again), 1 to go on and warn again next time (also the unattended answer), 0
// to stay on the page; attended, dialog 221 over `page` decides.
int check_dropped_mirrors(HWND page);

// Dialog 221: Yes ends it with 2 when "Don't warn" is ticked, else 1; No with 0; nothing else
// ends it.
INT_PTR CALLBACK dropped_mirrors_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Starts the mirror-list worker "site" over the progress page's window; it posts
// MirrorListFetched with the site page's id. The start function of RunMirrorListFetch.
void start_site_list_thread(HINSTANCE instance, HWND progress_window);
