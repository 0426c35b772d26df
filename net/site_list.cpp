// Site records, the process-wide site lists and the sites saved between runs.
#include "net/site_list.h"

#include "core/settings.h"
#include "core/text.h"
#include "resource.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

BoolOption allow_unsupported_windows_option(false, 0, "allow-unsupported-windows",
                                            IDS_HELP_ALLOW_UNSUPPORTED_WINDOWS);
StringArrayOption site_option('s', "site", IDS_HELP_SITE);

std::vector<SiteEntry> all_sites;
std::vector<SiteEntry> selected_sites;
std::vector<SiteEntry> cached_mirror_sites;
std::vector<SiteEntry> dropped_sites;
std::string dropped_mirrors_text;
bool mirror_list_fresh = false;
bool mirror_cache_usable = false;
bool site_list_done = false;

namespace {

// Retired mirror hosts; saved or named sites under them are dropped.
const char *const legacy_mirror_prefixes[] = {
    "ftp://ftp.korvex-mirror.net/",
    "ftp://mirrors.korvex-archive.org/",
    "ftp://ftp.old.korvex.org/",
};

// `url` up to, not including, the first "/" after the first "//"; without "//", the first "/"
// at position 1 or later.
std::string displayed_part(const std::string &url) {
    size_t slashes = url.find("//");
    size_t end = slashes == std::string::npos ? url.find('/', 1) : url.find('/', slashes + 2);
    return url.substr(0, end);
}

// Position of the last "." or "/" of `url` at or before `at` (all of it when `at` < 0); -1 when
// there is none.
long last_separator(const std::string &url, long at) {
    size_t found = url.find_last_of("./", at < 0 ? std::string::npos : static_cast<size_t>(at));
    return found == std::string::npos ? -1 : static_cast<long>(found);
}

// The host's names from right to left, each followed by a blank, then the url; a blank in
// front when the last name has three letters, so that com, net and org sort first.
std::string site_key(const std::string &displayed, const std::string &url) {
    std::string key;
    long d = static_cast<long>(displayed.size()) - 1;
    long e = last_separator(url, d);
    if (d - e == 3)
        key += ' ';
    do {
        if (d >= e + 1)
            key += url.substr(static_cast<size_t>(e + 1), static_cast<size_t>(d - e));
        key += ' ';
        d = e - 1;
        e = last_separator(url, d);
    } while (e > 0);
    return key + url;
}

bool is_legacy_mirror(const std::string &url) {
    for (const char *prefix : legacy_mirror_prefixes) {
        std::string p(prefix);
        if (url.size() >= p.size() && case_insensitive_compare(url, p, p.size()) == 0)
            return true;
    }
    return false;
}

} // namespace

SiteEntry::SiteEntry(const std::string &url_, const std::string &servername_, const std::string &area_,
                     const std::string &location_, bool from_mirror_list_, bool noshow_,
                     const std::string &redir_)
    : url(url_), servername(servername_), area(area_), location(location_),
      from_mirror_list(from_mirror_list_), noshow(noshow_), redir(redir_) {
    if (url.empty())
        throw new std::out_of_range("empty site url");
    if (url.back() != '/')
        url += '/';
    displayed_url = displayed_part(url);
    key = site_key(displayed_url, url);
}

bool SiteEntry::operator==(const SiteEntry &other) const {
    return case_insensitive_compare(key, other.key) == 0;
}

SiteEntry *find_site(std::vector<SiteEntry> &list, const SiteEntry &entry) {
    for (SiteEntry &existing : list)
        if (existing == entry)
            return &existing;
    return nullptr;
}

void sort_sites_by_key(std::vector<SiteEntry> &list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const SiteEntry &a, const SiteEntry &b) { return a.key < b.key; });
}

void sort_sites_by_speed(std::vector<SiteEntry> &list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const SiteEntry &a, const SiteEntry &b) { return a.speed > b.speed; });
}

void add_or_replace_site(std::vector<SiteEntry> &list, const SiteEntry &entry) {
    if (SiteEntry *existing = find_site(list, entry))
        *existing = entry;
    else
        list.push_back(entry);
}

void add_site_from_url(const std::string &url) {
    SiteEntry entry(url, "", "", "", false, false, "");
    if (is_legacy_mirror(entry.url))
        return;
    add_or_replace_site(all_sites, entry);
    selected_sites.push_back(entry);
}

void select_saved_mirrors() {
    SettingsStore *store = SettingsStore::instance();
    const char *saved = store ? store->lookup(last_mirror_key()) : nullptr;
    if (!saved)
        return;
    // A copy: adding sites never touches the store, but the value is only valid until then.
    const std::string value(saved);
    for (size_t at = 0; at <= value.size();) {
        size_t nl = value.find('\n', at);
        if (nl == std::string::npos)
            nl = value.size();
        if (nl > at)
            add_site_from_url(value.substr(at, nl - at));
        at = nl + 1;
    }
}

const char *last_mirror_key() {
    return allow_unsupported_windows_option.value() ? "last-mirror-unsupported" : "last-mirror";
}

SitePrefs::SitePrefs() {
    const std::vector<std::string> named = site_option.values();
    if (named.empty()) {
        select_saved_mirrors();
        return;
    }
    for (const std::string &url : named)
        add_site_from_url(url);
}

SitePrefs::~SitePrefs() {
    if (!saved_)
        save();
}

void SitePrefs::save() {
    saved_ = true;
    if (!SettingsStore::instance())
        return;
    std::unique_ptr<io_stream> value(SettingsStore::instance()->open_value_stream(last_mirror_key()));
    if (!value)
        return;
    for (const SiteEntry &site : selected_sites)
        value->write_line(site.url);
}
