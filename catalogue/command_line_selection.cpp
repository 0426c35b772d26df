// Package selection from the command line: turns the package and category options into one
// action per package of the package database.
#include "catalogue/command_line_selection.h"

#include "resource.h"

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
