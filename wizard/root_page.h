// The root page: the installation root and the install scope.
#pragma once

#include "core/options/option.h"

// "root": the installation root given on the command line ("" when absent).
extern StringOption root_option;
