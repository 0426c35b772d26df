// Options of the site page that other units read too.
#pragma once

#include "core/options/option.h"

// "site": download sites named on the command line, in the order given.
extern StringArrayOption site_option;
