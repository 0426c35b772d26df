// The mirror-list worker's steps: cached and published list, ranking, automatic choice and the
// migration of the chosen sites.
#include "net/site_list_worker.h"

#include "core/feedback.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "core/state.h"
#include "net/geturl.h"
#include "net/mirror_list.h"
#include "net/mirror_list_url.h"
#include "net/site_list.h"
#include "net/site_speed.h"
#include "resource.h"

#include <iomanip>

// Fills the process-wide site lists from a fresh or cached mirror list and settles which sites the
// run uses. fetch_site_list picks the text, parses it into all_sites and cached_mirror_sites, then
// has the sites ranked and the selection migrated. Results travel through the globals of
// site_list.h, so named or saved sites must already be in selected_sites: an empty selection makes
// rank_sites measure speeds.
BoolOption only_site_option(false, 'O', "only-site", IDS_HELP_ONLY_SITE);
BoolOption auto_site_option(false, 0, "auto-site", IDS_HELP_AUTO_SITE);

namespace {

// The fastest site that the page shows, after the list was sorted by speed: a noshow site is
// never chosen by itself, even when no site could be measured.
const SiteEntry *fastest_shown_site() {
    for (const SiteEntry &site : all_sites)
        if (!site.noshow)
            return &site;
    return nullptr;
}

// For a non-empty list there are three outcomes: an existing choice without auto-site sorts by key
// and measures nothing; no choice in an attended run sorts by speed and leaves selected_sites
// empty; an unattended or auto-site run also selects the fastest shown site.
void rank_sites(Feedback &feedback) {
    if (!selected_sites.empty() && !auto_site_option.value()) {
        sort_sites_by_key(all_sites);
        return;
    }
    if (all_sites.empty())
        return;
    feedback.set_stage(IDS_PROGRESS_MIRROR_SPEEDS);
    {
        SiteSpeedEstimator estimator(all_sites);
        estimator.annotate_sitelist(feedback);
    }
    // annotate_sitelist has joined its threads by now, so reordering cannot disturb the positions
    // they worked with.
    sort_sites_by_speed(all_sites);
    for (const SiteEntry &site : all_sites)
        if (!site.noshow)
            Log(LOG_DETAIL) << site.url << " " << std::fixed << std::setprecision(6) << site.speed << " bps"
                            << endLog;
    if (!unattended_mode && !auto_site_option.value())
        return;
    // Cleared first, so the fastest site replaces the earlier choice instead of joining it.
    if (auto_site_option.value())
        selected_sites.clear();
    const SiteEntry *fastest = fastest_shown_site();
    if (!fastest) {
        Log(LOG_SUMMARY) << "No site to default to: every listed site is hidden" << endLog;
        return;
    }
    Log(LOG_SUMMARY) << "Defaulted to " << fastest->url << " (" << std::fixed << std::setprecision(6)
                     << fastest->speed << " bps)" << endLog;
    selected_sites.push_back(*fastest);
}

} // namespace

std::string &mirror_list_url() {
    // Made on first use, so a static initialiser elsewhere may assign it.
    static std::string url = KVX_MIRROR_LIST_URL;
    return url;
}

void fetch_site_list(Feedback &feedback) {
    if (site_list_done || allow_unsupported_windows_option.value()) {
        site_list_done = true;
        return;
    }
    const bool only_site = only_site_option.value();
    std::string cached;
    if (!only_site) {
        SettingsStore *store = SettingsStore::instance();
        const char *value = store ? store->lookup("mirrors-lst") : nullptr;
        if (value) {
            Log(LOG_DETAIL) << "Loaded cached mirror list" << endLog;
            // Provisional: goes back to false below when no fresh list arrives, as the cached one
            // then has nothing to be compared with.
            mirror_cache_usable = true;
            cached = value;
        } else {
            Log(LOG_DETAIL) << "Cached mirror list unavailable" << endLog;
            mirror_cache_usable = false;
        }
    }
    const std::string fresh = only_site ? std::string() : get_url_to_string(mirror_list_url(), feedback);

    std::string chosen;
    // An empty text counts as no list. With only-site both texts are empty, so the last branch
    // runs, without the note.
    if (!fresh.empty()) {
        chosen = fresh;
        mirror_list_fresh = true;
    } else if (!cached.empty()) {
        chosen = cached;
        Log(LOG_DETAIL) << "Using cached mirror list" << endLog;
        mirror_list_fresh = false;
        mirror_cache_usable = false;
    } else {
        if (!only_site)
            note(feedback.parent_window(), IDS_MIRROR_LIST_FAILED);
        Log(LOG_DETAIL) << "Defaulting to empty mirror list" << endLog;
        mirror_list_fresh = false;
        mirror_cache_usable = false;
    }
    parse_mirror_list(all_sites, chosen);
    parse_mirror_list(cached_mirror_sites, cached);

    rank_sites(feedback);
    migrate_selected_sites();
    // Set last, so an exception in an earlier step leaves it false and a later call starts again.
    site_list_done = true;
}
