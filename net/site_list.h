// Download sites: the site record with its sort key, the process-wide lists of known and chosen
// sites with the flags of the mirror list, and SitePrefs, which carries the chosen sites between
// runs ("last-mirror").
#pragma once

#include "core/options/option.h"

#include <string>
#include <vector>

// "allow-unsupported-windows": skips the refusals of old systems and the mirror-list fetch, and
// keeps the chosen sites under "last-mirror-unsupported".
extern BoolOption allow_unsupported_windows_option;
// "site": download sites named on the command line, in the order given.
extern StringArrayOption site_option;

// One download site.
struct SiteEntry {
    // Throws std::out_of_range (by pointer) for an empty url; a "/" is appended when missing.
    SiteEntry(const std::string &url, const std::string &servername, const std::string &area,
              const std::string &location, bool from_mirror_list, bool noshow, const std::string &redir);

    // The same site: keys equal without regard to case.
    bool operator==(const SiteEntry &other) const;
    bool operator!=(const SiteEntry &other) const { return !(*this == other); }

    std::string url;
    std::string servername;
    std::string area;
    std::string location;
    bool from_mirror_list;
    bool noshow;
    std::string redir;
    // `url` up to the first "/" after "//": what the site list shows.
    std::string displayed_url;
    // Sorting by it groups sites by top-level domain, then by the host's names right to left.
    std::string key;
    // Measured bits per second; 0 until measured.
    double speed = 0;
};

// Every known site, in the order the site page shows them.
extern std::vector<SiteEntry> all_sites;
// The chosen sites, in order; the indexes and archives are fetched from these.
extern std::vector<SiteEntry> selected_sites;
// The sites of the mirror list cached by the previous run; only used to find dropped mirrors.
extern std::vector<SiteEntry> cached_mirror_sites;
// Chosen sites that have left the mirror list, and their urls joined by "\r\n".
extern std::vector<SiteEntry> dropped_sites;
extern std::string dropped_mirrors_text;
// The mirror list was downloaded in this run.
extern bool mirror_list_fresh;
// The cached list was loaded and a fresh one downloaded, so the two can be compared.
extern bool mirror_cache_usable;
// The mirror-list worker has run once in this process.
extern bool site_list_done;

// The site of `list` that is the same site as `entry` (first match), or null.
SiteEntry *find_site(std::vector<SiteEntry> &list, const SiteEntry &entry);
// Ascending byte order of the keys; equal keys keep their order.
void sort_sites_by_key(std::vector<SiteEntry> &list);
// Fastest first; equal speeds keep their order.
void sort_sites_by_speed(std::vector<SiteEntry> &list);

// Overwrites the first entry of `list` that is the same site, else appends.
void add_or_replace_site(std::vector<SiteEntry> &list, const SiteEntry &entry);
// Adds a site the user named or saved to all_sites and selected_sites; retired legacy hosts are
// dropped silently. Throws as SiteEntry for an empty url.
void add_site_from_url(const std::string &url);
// Adds the sites saved under last_mirror_key(), one per value line.
void select_saved_mirrors();
// "last-mirror-unsupported" with "allow-unsupported-windows", else "last-mirror".
const char *last_mirror_key();

// A scoped object of start-up: construction fills selected_sites from the option "site", else
// from the saved sites; destruction saves them unless save() already did.
class SitePrefs {
public:
    SitePrefs();
    ~SitePrefs();
    SitePrefs(const SitePrefs &) = delete;
    SitePrefs &operator=(const SitePrefs &) = delete;

    // Stores the urls of selected_sites under last_mirror_key() now; the object counts as saved
    // even when there is no settings store.
    void save();

private:
    bool saved_ = false;
};
