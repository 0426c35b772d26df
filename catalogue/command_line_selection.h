// Package selection from the command line: the options that name packages and categories to
// install or remove, and the flags that change how the rest of the database is treated.
#pragma once

#include "core/options/option.h"

// Read by the package chooser as well.
extern BoolOption upgrade_also_option;
extern BoolOption force_current_option;
extern BoolOption allow_test_packages_option;
