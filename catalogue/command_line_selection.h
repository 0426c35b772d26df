// Package selection from the command line: the options that name packages and categories to
// install or remove, and the flags that change how the rest of the database is treated, turned
// into one action per package of the package database.
#pragma once

#include "core/options/option.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class packagemeta;
class VersionHandle;

// Read by the package chooser as well.
extern BoolOption upgrade_also_option;
extern BoolOption force_current_option;
extern BoolOption allow_test_packages_option;

// Names in byte order, compared byte for byte.
using NameSet = std::set<std::string>;

// What the selection works from: the values of the five list options (each value a comma list)
// and the three flags. Normally taken from the command line.
struct SelectionOptions {
    std::vector<std::string> packages;
    std::vector<std::string> categories;
    std::vector<std::string> remove_packages;
    std::vector<std::string> remove_categories;
    std::vector<std::string> build_depends;
    bool prune_install = false;
    bool delete_orphans = false;
    bool upgrade_also = false;
};

// Splits one value at ",": every piece before a comma is inserted as it stands (an empty one
// too), the piece after the last comma only when it is not empty. Blanks are kept.
void parse_comma_list(const std::string &value, NameSet &out);

// Logs "Package '<name>' not found." at level 2 for every name that is no binary package.
void report_unknown_packages(const NameSet &names);

// Fills every list from the options once (later calls do nothing) and sets
// command_line_lists_given when any of them holds a name. The readers below fill the list they
// need on their own; the chooser calls this before it chooses its first view.
void read_command_line_lists();

// Whether "packages" or "categories" name the package; `version` becomes the requested version,
// or no version when none was named or the named one does not exist (logged).
bool is_requested_by_options(const packagemeta &package, VersionHandle &version);
// Whether "remove-packages" or "remove-categories" name the package.
bool is_removed_by_options(const packagemeta &package);
// The names of "build-depends".
const NameSet &build_depends_names();

// The trust level the selection's build-depends step takes versions by: the level the chooser's
// first trust choice sets right after it, 4 (test versions) with "allow-test-packages", else 3.
int32_t command_line_selection_trust();

// The selection (run once, on the chooser's first activation, after keep_all): one
// choose_action per binary package by the first matching row of the decision table, then the
// build requirements of every "build-depends" name, whose versions follow `trust` (4: the test
// version when there is one). Unknown names are logged; nothing stops the run.
void apply_command_line_selection(int32_t trust);

// Replaces the options the selection works from and forgets the lists read so far, as if the
// program had been started with them (tests, tools). command_line_lists_given is cleared until
// the lists are read again.
void set_selection_options(const SelectionOptions &options);
