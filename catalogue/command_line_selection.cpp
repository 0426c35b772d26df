// Package selection from the command line: the lists read from the options once per run, the
// questions the chooser and the selection ask of them, and the selection itself.
#include "catalogue/command_line_selection.h"

#include "catalogue/package_db.h"
#include "core/log.h"
#include "core/state.h"
#include "resource.h"

#include <sstream>

// Turns the package and category options into an action for each package. options() yields the raw
// values, the list readers split them into sets on first use, and is_requested_by_options and
// is_removed_by_options query those sets for apply_command_line_selection, which ends with the
// build requirements. The lists live in the one object behind lists(), so a list once read stays
// as it is until set_selection_options resets it. The package database has to be filled before the
// package lists are first read, because unknown names are reported at that moment.
BoolOption upgrade_also_option(false, 'g', "upgrade-also", IDS_HELP_UPGRADE_ALSO);
BoolOption force_current_option(false, 'f', "force-current", IDS_HELP_FORCE_CURRENT);
BoolOption allow_test_packages_option(false, 't', "allow-test-packages", IDS_HELP_ALLOW_TEST);
static BoolOption delete_orphans_option(false, 'o', "delete-orphans", IDS_HELP_DELETE_ORPHANS);
static BoolOption prune_install_option(false, 'Y', "prune-install", IDS_HELP_PRUNE_INSTALL);
static StringArrayOption packages_option('P', "packages", IDS_HELP_PACKAGES);
static StringArrayOption categories_option('C', "categories", IDS_HELP_CATEGORIES);
static StringArrayOption remove_packages_option('x', "remove-packages", IDS_HELP_REMOVE_PACKAGES);
static StringArrayOption remove_categories_option('c', "remove-categories", IDS_HELP_REMOVE_CATEGORIES);
static StringArrayOption build_depends_option(0, "build-depends", IDS_HELP_BUILD_DEPENDS);

namespace {

// The lists, each filled on first use and kept for the run.
struct SelectionLists {
    bool options_given = false; // set_selection_options replaced the command line
    SelectionOptions given;
    // These flags tell a list that was read and came out empty from one not read yet, so unknown
    // names are reported once and not at each query.
    bool packages_read = false, categories_read = false, removed_read = false;
    bool removed_categories_read = false, build_depends_read = false;
    std::map<std::string, std::string> requested; // name -> version text ("" for none)
    NameSet requested_categories;
    NameSet removed;
    NameSet removed_categories;
    NameSet build_depends;
};

SelectionLists &lists() {
    static SelectionLists instance;
    return instance;
}

// Returns a copy, either of the options handed to set_selection_options or of the command line's
// values; the two are never mixed.
SelectionOptions options() {
    SelectionLists &l = lists();
    if (l.options_given)
        return l.given;
    SelectionOptions o;
    o.packages = packages_option.values();
    o.categories = categories_option.values();
    o.remove_packages = remove_packages_option.values();
    o.remove_categories = remove_categories_option.values();
    o.build_depends = build_depends_option.values();
    o.prune_install = prune_install_option.value();
    o.delete_orphans = delete_orphans_option.value();
    o.upgrade_also = upgrade_also_option.value();
    return o;
}

// Looks at the stored sets directly, since going through the readers would fill the other lists
// too. It only raises the flag: an empty list read later leaves it set.
void note_lists_given() {
    const SelectionLists &l = lists();
    if (!l.requested.empty() || !l.requested_categories.empty() || !l.removed.empty() ||
        !l.removed_categories.empty() || !l.build_depends.empty())
        command_line_lists_given = true;
}

void split_all(const std::vector<std::string> &values, NameSet &out) {
    for (const std::string &value : values)
        parse_comma_list(value, out);
}

const std::map<std::string, std::string> &requested_names() {
    SelectionLists &l = lists();
    if (!l.packages_read) {
        l.packages_read = true;
        NameSet entries;
        split_all(options().packages, entries);
        NameSet names;
        for (const std::string &entry : entries) {
            // The first '=' splits the entry: "vim=9.0" gives name vim and version 9.0, while
            // plain "vim" gives an empty version, as substr with npos takes the whole entry. Given
            // both, the version 9.0 stays, because "vim" sorts before "vim=9.0".
            size_t equals = entry.find('=');
            std::string name = entry.substr(0, equals);
            std::string version = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
            Log(LOG_DETAIL) << "package: " << name << " version: " << version << endLog;
            // Entries come in byte order: of two for one name, the one that sorts last stays.
            l.requested[name] = version;
            // Only bare names go to the report, so that a version is not taken for part of a name;
            // the set also keeps a name given with two versions from being reported twice.
            names.insert(name);
        }
        report_unknown_packages(names);
        note_lists_given();
    }
    return l.requested;
}

const NameSet &requested_categories() {
    SelectionLists &l = lists();
    if (!l.categories_read) {
        l.categories_read = true;
        split_all(options().categories, l.requested_categories);
        note_lists_given();
    }
    return l.requested_categories;
}

const NameSet &removed_names() {
    SelectionLists &l = lists();
    if (!l.removed_read) {
        l.removed_read = true;
        split_all(options().remove_packages, l.removed);
        report_unknown_packages(l.removed);
        note_lists_given();
    }
    return l.removed;
}

const NameSet &removed_categories() {
    SelectionLists &l = lists();
    if (!l.removed_categories_read) {
        l.removed_categories_read = true;
        split_all(options().remove_categories, l.removed_categories);
        note_lists_given();
    }
    return l.removed_categories;
}

// Logs "Found category" for every category of the package in the set; true when there was one.
bool in_categories(const packagemeta &package, const NameSet &wanted) {
    // The set compares byte for byte, so a wanted "devel" does not match a category spelt "Devel".
    bool found = false;
    for (const std::string &category : package.categories) {
        if (wanted.count(category) == 0)
            continue;
        Log(LOG_DETAIL) << "Found category " << category << " in package " << package.name() << endLog;
        found = true;
    }
    return found;
}

// The version the build-depends step takes of a package.
VersionHandle version_by_trust(const packagemeta &package, int32_t trust) {
    // Falls back step by step: at the test level a package without a test version gives its
    // current one, and one without that gives the installed one. The result is an empty handle
    // when none of them exists.
    if (trust == STABILITY_TEST && package.test)
        return package.test;
    if (package.current)
        return package.current;
    return package.installed;
}

packagemeta *package_in(const PackageMap &map, const std::string &name) {
    auto found = map.find(name);
    return found == map.end() ? nullptr : found->second;
}

void install_build_depends(int32_t trust) {
    PackageDatabase db;
    for (const std::string &name : build_depends_names()) {
        packagemeta *source = package_in(db.source_packages, name + "-src");
        if (!source) {
            Log(LOG_SUMMARY) << "No source package named '" << name
                             << "' found, looking for install package instead." << endLog;
            if (packagemeta *binary = package_in(db.packages, name)) {
                VersionHandle version = version_by_trust(*binary, trust);
                std::string source_name = version.source_name();
                // An unset source name stands for the package's own name.
                if (source_name.empty() && version)
                    source_name = name;
                source = package_in(db.source_packages, source_name);
            }
            if (!source) {
                Log(LOG_SUMMARY) << "Package '" << name << "' not found." << endLog;
                continue;
            }
        }
        Log(LOG_SUMMARY) << "Installing build-depends for package " << source->name() << endLog;
        VersionHandle version = version_by_trust(*source, trust);
        if (!version)
            continue;
        ConstraintList requirements = version.build_requires_list();
        std::ostringstream text;
        text << "      build-depends=( ";
        for (const PackageConstraint &constraint : requirements)
            text << constraint << ' ';
        text << ")";
        Log(LOG_DETAIL) << text.str() << endLog;
        // Only the name of a requirement is used here; the rest of the constraint is not looked
        // at, and the empty handle names no version. Requirements that match no binary package are
        // passed over without a message.
        for (const PackageConstraint &constraint : requirements)
            if (packagemeta *package = package_in(db.packages, constraint.name()))
                package->choose_action(ACTION_INSTALL, VersionHandle(), false);
    }
}

} // namespace

void parse_comma_list(const std::string &value, NameSet &out) {
    size_t start = 0;
    // The value "a,,b," yields "a", an empty name and "b": after the last comma start equals the
    // size, 5, so nothing more is added. A value without commas skips the loop and goes in whole.
    for (size_t comma = value.find(','); comma != std::string::npos; comma = value.find(',', start)) {
        out.insert(value.substr(start, comma - start));
        start = comma + 1;
    }
    if (start < value.size())
        out.insert(value.substr(start));
}

void report_unknown_packages(const NameSet &names) {
    PackageDatabase db;
    for (const std::string &name : names)
        if (db.packages.find(name) == db.packages.end())
            Log(LOG_SUMMARY) << "Package '" << name << "' not found." << endLog;
}

void read_command_line_lists() {
    requested_names();
    requested_categories();
    removed_names();
    removed_categories();
    build_depends_names();
}

bool is_requested_by_options(const packagemeta &package, VersionHandle &version) {
    version = VersionHandle();
    const std::string &name = package.name();
    const auto &requested = requested_names();
    auto found = requested.find(name);
    if (found != requested.end()) {
        const std::string &wanted = found->second;
        // A named version that does not exist is logged, but the package still counts as
        // requested, with an empty version. A match by name returns before the categories are
        // looked at.
        if (!wanted.empty()) {
            version = package.version_by_string(wanted);
            if (!version)
                Log(LOG_SUMMARY) << "package: " << name << " version: " << wanted << " not found" << endLog;
        }
        Log(LOG_DETAIL) << "Added manual package " << name << endLog;
        return true;
    }
    const NameSet &categories = requested_categories();
    if (categories.empty() || !in_categories(package, categories))
        return false;
    Log(LOG_DETAIL) << "Added manual package " << name << endLog;
    return true;
}

bool is_removed_by_options(const packagemeta &package) {
    const std::string &name = package.name();
    if (removed_names().count(name)) {
        Log(LOG_DETAIL) << "Deleted manual package " << name << endLog;
        return true;
    }
    const NameSet &categories = removed_categories();
    if (categories.empty() || !in_categories(package, categories))
        return false;
    Log(LOG_DETAIL) << "Deleted manual package " << name << endLog;
    return true;
}

const NameSet &build_depends_names() {
    SelectionLists &l = lists();
    if (!l.build_depends_read) {
        l.build_depends_read = true;
        split_all(options().build_depends, l.build_depends);
        note_lists_given();
    }
    return l.build_depends;
}

// Reads the option itself, so set_selection_options does not influence it.
int32_t command_line_selection_trust() {
    return allow_test_packages_option.value() ? STABILITY_TEST : STABILITY_CURR;
}

void apply_command_line_selection(int32_t trust) {
    const SelectionOptions flags = options();
    PackageDatabase db;
    for (const auto &entry : db.packages) {
        packagemeta &package = *entry.second;
        VersionHandle requested_version;
        // Both are asked for every package, so that both log.
        const bool R = is_requested_by_options(package, requested_version);
        const bool X = is_removed_by_options(package);
        const bool B = package.has_category("Base");
        const bool O = package.has_category("Orphaned") && flags.delete_orphans;
        const bool I = static_cast<bool>(package.installed);
        const bool P = flags.prune_install;
        const bool U = flags.upgrade_also;
        if (R) {
            if (X)
                package.choose_action(ACTION_REINSTALL, requested_version, false);
            else if (O && I)
                package.choose_action(ACTION_UNINSTALL, VersionHandle(), false);
            else if (!I)
                package.choose_action(ACTION_INSTALL, U ? VersionHandle() : requested_version, true);
            else if (P)
                package.choose_action(ACTION_KEEP, package.current, false);
            else
                package.choose_action(ACTION_INSTALL, requested_version, false);
        } else if (B) {
            // A Base package named for removal is reinstalled, not uninstalled; here only
            // delete-orphans without such a request uninstalls it. X is tested before P and I, so
            // an installed Base package with X set is not merely kept. Outside Base, X, P or O
            // alone is enough to uninstall.
            if (O && !X)
                package.choose_action(ACTION_UNINSTALL, VersionHandle(), false);
            else if (X)
                package.choose_action(ACTION_REINSTALL, package.current, false);
            else if (P)
                package.choose_action(ACTION_KEEP, package.current, false);
            else if (I)
                package.choose_action(ACTION_KEEP, package.installed, false);
            else
                package.choose_action(ACTION_INSTALL, VersionHandle(), false);
        } else if (X || P || O) {
            package.choose_action(ACTION_UNINSTALL, VersionHandle(), false);
        } else {
            package.choose_action(ACTION_KEEP, package.installed, false);
        }
    }
    // Has to follow the loop, which chooses an action for every binary package: run earlier, the
    // installs chosen for build requirements would be followed by the loop's own choice for the
    // same packages.
    install_build_depends(trust);
}

void set_selection_options(const SelectionOptions &given) {
    SelectionLists &l = lists();
    // Assigning a fresh object drops every list and read flag at once; options_given has to be set
    // after it, since the assignment resets that as well. References handed out by the readers
    // stay valid but now see the emptied lists.
    l = SelectionLists();
    l.options_given = true;
    l.given = given;
    command_line_lists_given = false;
}
