// The mirror-list text format, its cache in the settings and the migrations of the chosen sites.
#include "net/mirror_list.h"

#include "core/log.h"
#include "core/settings.h"
#include "streams/io_stream.h"

#include <memory>

namespace {

const char *const accepted_schemes[] = {"http://", "https://", "ftp://", "ftps://"};

bool starts_with(const std::string &text, const char *prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool accepted_scheme(const std::string &line) {
    for (const char *scheme : accepted_schemes)
        if (starts_with(line, scheme))
            return true;
    return false;
}

// One line without its line end; skipped lines leave the list as it is.
void parse_line(std::vector<SiteEntry> &list, const std::string &line) {
    if (line.empty() || line[0] == '#')
        return;
    if (!accepted_scheme(line)) {
        Log(LOG_DETAIL) << "Discarding line '" << line << "' due to unknown protocol" << endLog;
        return;
    }
    // The first four ';' split the fields; anything after the fourth is the flags text.
    std::string fields[5];
    size_t count = 0, at = 0;
    while (count < 4) {
        size_t semicolon = line.find(';', at);
        if (semicolon == std::string::npos)
            break;
        fields[count++] = line.substr(at, semicolon - at);
        at = semicolon + 1;
    }
    if (count < 3)
        return;
    fields[count] = line.substr(at);
    bool noshow = false;
    std::string redir;
    if (count == 4) {
        const std::string &flags = fields[4];
        for (size_t start = 0; start <= flags.size();) {
            size_t comma = flags.find(',', start);
            if (comma == std::string::npos)
                comma = flags.size();
            const std::string item = flags.substr(start, comma - start);
            if (starts_with(item, "noshow"))
                noshow = true;
            else if (starts_with(item, "redir="))
                redir = item.substr(6);
            start = comma + 1;
        }
    }
    add_or_replace_site(list, SiteEntry(fields[0], fields[1], fields[2], fields[3], true, noshow, redir));
}

} // namespace

void parse_mirror_list(std::vector<SiteEntry> &list, std::string text) {
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        size_t end = nl;
        while (end > at && text[end - 1] == '\r')
            --end;
        parse_line(list, text.substr(at, end - at));
        at = nl + 1;
    }
}

void write_mirror_lines(io_stream &value, const std::vector<SiteEntry> &list) {
    for (const SiteEntry &site : list)
        if (site.from_mirror_list)
            value.write_line(site.url + ";" + site.servername + ";" + site.area + ";" + site.location);
}

void save_mirror_cache(int answer) {
    SettingsStore *store = SettingsStore::instance();
    if (!store)
        return;
    std::unique_ptr<io_stream> value(store->open_value_stream("mirrors-lst"));
    if (!value)
        return;
    write_mirror_lines(*value, all_sites);
    if (answer == 1) {
        Log(LOG_SUMMARY) << "Adding dropped mirrors to cache to warn again." << endLog;
        value->write_line("# Following mirrors re-added by setup to warn again about dropped urls.");
        write_mirror_lines(*value, dropped_sites);
    }
    // Deleting the stream stores its lines as the setting's value.
}

void migrate_selected_sites() {
    for (SiteEntry &site : selected_sites) {
        if (starts_with(site.url, "http://")) {
            SiteEntry secure("https://" + site.url.substr(7), "", "", "", false, false, "");
            if (find_site(all_sites, secure)) {
                Log(LOG_SUMMARY) << "Migrated " << site.url << " to " << secure.url << endLog;
                site = secure;
            }
        }
        const SiteEntry *listed = find_site(all_sites, site);
        if (!listed || listed->redir.empty())
            continue;
        SiteEntry target(listed->redir, "", "", "", false, false, "");
        Log(LOG_SUMMARY) << "Migrated " << site.url << " to " << listed->redir << endLog;
        site = target;
        // The site page keeps only listed sites chosen: an unlisted target would drop out of the
        // choice, and an unattended run would end with no site at all.
        if (!find_site(all_sites, target))
            all_sites.push_back(target);
    }
}
