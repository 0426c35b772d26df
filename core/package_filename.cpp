// Archive file names: package name, version, extension and kind.
#include "core/package_filename.h"

#include <cctype>

namespace {

// Splits an archive name from both ends. The parser cuts the extension off at ".tar", strips one
// trailing "-src" or "-patch", then scans the dashes from the left for the place where the name
// ends. The two helpers ignore case but lower only their first argument, so the second must
// already be in lower case.
bool ends_with_ignoring_case(const std::string &s, const std::string &suffix) {
    if (s.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

// With equal lengths the suffix is the whole string.
bool equals_ignoring_case(const std::string &s, const std::string &lower) {
    return s.size() == lower.size() && ends_with_ignoring_case(s, lower);
}

} // namespace

// A return of 0 leaves `result` untouched. `file_name` must not be one of its strings, which are
// cleared before it is read again.
int parse_package_filename(const std::string &file_name, PackageFileName &result) {
    if (file_name.size() <= 9)
        return 0;
    size_t tar = file_name.find(".tar", file_name.size() - 9);
    if (tar == std::string::npos || tar == 0)
        return 0;
    result.name.clear();
    result.version.clear();
    result.kind.clear();
    result.extension = file_name.substr(tar);
    std::string base = file_name.substr(0, tar);
    if (base.size() >= 4 && ends_with_ignoring_case(base, "-src")) {
        result.kind = "-src";
        base.resize(base.size() - 4);
    } else if (base.size() >= 6 && ends_with_ignoring_case(base, "-patch")) {
        result.kind = "-patch";
        base.resize(base.size() - 6);
    }
    bool split = false;
    // The first dash before a digit ends the name: "gcc-g++-11.4.0-1" gives "gcc-g++" and version
    // "11.4.0-1".
    for (size_t i = 0; i < base.size() && !split; ++i) {
        if (base[i] != '-')
            continue;
        std::string rest = base.substr(i);
        if (i + 1 < base.size() && std::isdigit(static_cast<unsigned char>(base[i + 1]))) {
            result.name = base.substr(0, i);
            result.version = base.substr(i + 1);
            split = true;
        } else if (equals_ignoring_case(rest, "-src") || equals_ignoring_case(rest, "-patch")) {
            // Reached when a second marker remains: "foo-patch-src" has already lost "-src", so
            // the name becomes "foo" and kind "patch" replaces "-src".
            result.name = base.substr(0, i);
            result.kind = rest.substr(1);
            for (char &c : result.kind)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            split = true;
        }
    }
    if (!split)
        result.name = base;
    if (result.kind.empty()) {
        if (ends_with_ignoring_case(result.version, "-src"))
            result.kind = result.version.substr(result.version.size() - 3);
        else if (ends_with_ignoring_case(result.version, "-patch"))
            result.kind = result.version.substr(result.version.size() - 5);
    }
    if (result.version.empty())
        result.version = "0.0";
    return 1;
}
