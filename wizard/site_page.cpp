// The site page, the dropped-mirror warning and the mirror-list worker's thread.
#include "wizard/site_page.h"

#include "core/catch_all.h"
#include "core/dialog_text.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "net/mirror_list.h"
#include "net/site_list.h"
#include "net/site_list_worker.h"
#include "resource.h"
#include "wizard/gui_feedback.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"
#include "wizard/window.h"
#include "wizard/worker.h"

#include <vector>

namespace {

// Lets the user choose package sites, from fetching the list to handing the choice on. The worker
// fetches the list and names this page's dialog as its result; the page then shows all_sites in a
// list box and copies the selected rows into selected_sites, from which each refill restores the
// selection. Next compares that choice with the cached mirror list, warns about mirrors that have
// gone, and sends the run to the progress page to load the indexes.
UINT fetch_sites(WorkerRecord &record, LPARAM &result) {
    GuiFeedback feedback(record.window);
    fetch_site_list(feedback);
    result = IDD_SITE;
    return MirrorListFetched;
}

// Has static lifetime, so the worker can still use it after start_site_list_thread has returned.
WorkerRecord site_record = {"site", fetch_sites};

bool is_selected_site(const SiteEntry &site) {
    for (const SiteEntry &chosen : selected_sites)
        if (chosen == site)
            return true;
    return false;
}

} // namespace

SitePage::SitePage() {
    size_tracker().add_table(site_page_anchors);
}

bool SitePage::create() {
    return PropertyPage::create(IDD_SITE);
}

void SitePage::init_dialog() {
    add_tooltip_id(IDC_EDIT_USER_URL, IDS_SITE_URL_TOOLTIP);
}

void SitePage::page_activated() {
    // The refill must come before update_buttons, which counts the rows selected in the list.
    refill_list();
    set_item_string(handle(), IDC_EDIT_USER_URL, "");
    update_buttons();
}

// Rebuilds the rows from all_sites and their selection from selected_sites, so a selection not yet
// stored there is lost.
void SitePage::refill_list() {
    HWND list = item(IDC_URL_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < all_sites.size(); ++i) {
        const SiteEntry &site = all_sites[i];
        const bool chosen = is_selected_site(site);
        // A noshow site is listed only while it is selected; otherwise store_selection would drop
        // it for want of a row.
        if (!chosen && site.noshow)
            continue;
        const std::wstring shown = utf8_to_wide(site.displayed_url);
        LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        if (at < 0)
            continue;
        // The list may place a row elsewhere than at i, so the row carries its index: site 7 shown
        // at row 2 holds 7. store_selection depends on this.
        SendMessageW(list, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
        if (chosen) {
            SendMessageW(list, LB_SETSEL, TRUE, at);
            // Moves the caret to the row and scrolls it into view; with several chosen sites the
            // last one added has the caret.
            SendMessageW(list, LB_SETCARETINDEX, WPARAM(at), FALSE);
        }
    }
}

void SitePage::store_selection() {
    HWND list = item(IDC_URL_LIST);
    LRESULT count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    std::vector<int> items(count > 0 ? size_t(count) : 0);
    // The count is taken again from the call that fills the buffer, so the loop reads only the
    // entries written; an error is negative and skips the loop.
    if (count > 0)
        count = SendMessageW(list, LB_GETSELITEMS, WPARAM(count), reinterpret_cast<LPARAM>(items.data()));
    // Replaces the old choice completely; with no row selected the result is empty.
    selected_sites.clear();
    for (LRESULT n = 0; n < count; ++n) {
        LRESULT data = SendMessageW(list, LB_GETITEMDATA, WPARAM(items[size_t(n)]), 0);
        // Rejects LB_ERR, which is -1, and indexes beyond all_sites. Appending sites keeps the
        // stored indexes valid, but removing or reordering them would require a refill first.
        if (data >= 0 && size_t(data) < all_sites.size())
            selected_sites.push_back(all_sites[size_t(data)]);
    }
}

void SitePage::update_buttons() {
    LRESULT count = SendMessageW(item(IDC_URL_LIST), LB_GETSELCOUNT, 0, 0);
    if (owner())
        owner()->set_wizard_buttons(count > 0 ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
}

void SitePage::add_typed_site() {
    const std::string text = get_item_string(handle(), IDC_EDIT_USER_URL);
    if (!text.empty()) {
        // Typed sites skip the filter of retired hosts: the user asked for this one.
        SiteEntry typed(text, "", "", "", false, false, "");
        // A known site is taken with the list's own fields. If it was already selected it stands
        // twice in selected_sites until store_selection rebuilds that from the rows.
        if (const SiteEntry *known = find_site(all_sites, typed)) {
            selected_sites.push_back(*known);
        } else {
            // The site must be in all_sites as well, because refill_list walks that list and only
            // looks up the selection.
            all_sites.push_back(typed);
            Log(LOG_DETAIL) << "Adding site: " << text << endLog;
            selected_sites.push_back(typed);
        }
    }
    refill_list();
    // Selecting rows by message sends no LBN_SELCHANGE, so the buttons must be updated here.
    update_buttons();
    set_item_string(handle(), IDC_EDIT_USER_URL, "");
}

bool SitePage::handle_command(int control_id, HWND, int notification) {
    switch (control_id) {
    case IDC_URL_LIST:
        if (notification == LBN_SELCHANGE) {
            update_buttons();
            // Stored at each change, so that a refill after adding a site keeps what the user has
            // selected.
            store_selection();
        }
        return true;
    case IDC_BUTTON_ADD_URL:
        if (notification == BN_CLICKED)
            add_typed_site();
        return true;
    case IDC_EDIT_USER_URL:
        // Typing makes Add the dialog's default button.
        if (notification == EN_CHANGE)
            SendMessageW(handle(), DM_SETDEFID, IDC_BUTTON_ADD_URL, 0);
        return true;
    default:
        return false;
    }
}

int SitePage::next_pressed() {
    store_selection();
    // 2 is also what the check returns when nothing was dropped, so an unusable cache counts as
    // nothing to warn about.
    int answer = 2;
    if (mirror_cache_usable) {
        answer = check_dropped_mirrors(handle());
        if (answer == 0)
            return PAGE_STAY;
    }
    // Follows the check, so that refusing the warning leaves the cache unsaved. The answer goes
    // along, since 1 and 2 differ in whether the user wants to be warned again.
    if (mirror_list_fresh)
        save_mirror_cache(answer);
    for (const SiteEntry &site : selected_sites)
        Log(LOG_SUMMARY) << "site: " << site.url << endLog;
    // The task must be set before the returned dialog id takes the wizard to the progress page.
    progress_page.set_next_task(RunIndexLoad);
    return IDD_INSTATUS;
}

int SitePage::back_pressed() {
    store_selection();
    return PAGE_MOVE_ON;
}

int SitePage::unattended_step() {
    // The rows were selected by the refill in page_activated, which runs before this step, so the
    // count reflects selected_sites.
    if (SendMessageW(item(IDC_URL_LIST), LB_GETSELCOUNT, 0, 0) > 0)
        return next_pressed();
    Log(LOG_SUMMARY) << "No package repository site(s) specified" << endLog;
    return PAGE_CANNOT_DECIDE;
}

int check_dropped_mirrors(HWND page) {
    dropped_mirrors_text.clear();
    dropped_sites.clear();
    for (const SiteEntry &site : selected_sites) {
        const SiteEntry *listed = find_site(all_sites, site);
        // A match that did not come from the mirror list, such as a typed site, still goes on to
        // the cache lookup.
        if (listed && listed->from_mirror_list)
            continue;
        const SiteEntry *cached = find_site(cached_mirror_sites, site);
        // With A in the current mirror list, B only in the cache and C in neither, only B is
        // reported: C was never a known mirror, so it has not been dropped.
        if (!cached)
            continue;
        Log(LOG_SUMMARY) << "Dropped selected mirror: " << site.url << endLog;
        dropped_sites.push_back(*cached);
        // The break goes only between entries, so one site gives a single line and two give
        // "first\r\nsecond".
        if (!dropped_mirrors_text.empty())
            dropped_mirrors_text += "\r\n";
        dropped_mirrors_text += site.url;
    }
    if (dropped_mirrors_text.empty())
        return 2;
    // Nobody can answer the box, so the run goes on as if Yes had been pressed with the check box
    // clear.
    if (unattended_mode)
        return 1;
    return int(DialogBoxParamW(module_instance, MAKEINTRESOURCEW(IDD_DROPPED), page,
                               dropped_mirrors_dialog_proc, 0));
}

// Its EndDialog value becomes the result of check_dropped_mirrors: 0 stays on the site page, 1
// goes on, 2 goes on with the no-warning box checked.
INT_PTR CALLBACK dropped_mirrors_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    return run_guarded(
        "DialogProc",
        [&]() -> INT_PTR {
            switch (message) {
            case WM_INITDIALOG:
                translate_dialog(dialog, IDD_DROPPED, true);
                set_item_wtext(dialog, IDC_DROP_MIRRORS, utf8_to_wide(dropped_mirrors_text));
                SetFocus(GetDlgItem(dialog, IDC_DROP_NOWARN));
                // The focus is set here: FALSE keeps Windows from moving it to the first control.
                return FALSE;
            case WM_COMMAND:
                switch (LOWORD(wparam)) {
                case IDYES:
                    EndDialog(dialog, IsDlgButtonChecked(dialog, IDC_DROP_NOWARN) == BST_CHECKED ? 2 : 1);
                    return TRUE;
                case IDNO:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    // Escape and the close box (IDCANCEL) do not end it.
                    return FALSE;
                }
            default:
                return FALSE;
            }
        },
        dialog);
}

void start_site_list_thread(HINSTANCE instance, HWND progress_window) {
    start_worker_thread(site_record, instance, progress_window);
}
