// The source page's choice kept between runs: download only, install from the internet, or
// install from a local directory (install_source).
#pragma once

// The source id (IDC_SOURCE_*) a "last-action" value names, compared without regard to case:
// "Download" 500, "Download,Install" 501, "Install" 502, anything else 501.
int parse_source_choice(const char *text);
// The "last-action" value of a source id; null for 0 and any other value.
const char *source_choice_setting(int source);

// A scoped object of start-up: construction sets install_source from "last-action" when the
// setting exists; destruction stores install_source back unless it is still 0.
class SourcePrefs {
public:
    SourcePrefs();
    ~SourcePrefs();
    SourcePrefs(const SourcePrefs &) = delete;
    SourcePrefs &operator=(const SourcePrefs &) = delete;
};
