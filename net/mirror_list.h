// The mirror list: its text format ("URL;server;area;location[;flags]" lines), its cache in the
// setting "mirrors-lst", and the migrations of the chosen sites to "https://" and along "redir=".
#pragma once

#include "net/site_list.h"

#include <string>
#include <vector>

class io_stream;

// Adds every valid line of mirror-list text to `list` with add_or_replace_site, so a later line
// of the same site replaces an earlier one. Lines with another scheme are logged and skipped,
// lines with fewer than four fields skipped silently.
void parse_mirror_list(std::vector<SiteEntry> &list, std::string text);
// Writes "url;servername;area;location" to `value` for every entry that came from a mirror list.
void write_mirror_lines(io_stream &value, const std::vector<SiteEntry> &list);
// Rewrites "mirrors-lst" from all_sites; with `answer` 1 the dropped mirrors follow after a
// comment line, so the next run finds them dropped again and warns again. Does nothing without a
// settings store.
void save_mirror_cache(int answer);
// Moves each chosen "http://" site to its "https://" form when that form is listed, then one step
// along the "redir=" of its entry; a redirect target that is not listed yet joins all_sites, so
// the site page keeps it chosen.
void migrate_selected_sites();
