// Options of the entry point that other units of the wizard read too.
#pragma once

#include "core/options/option.h"
// "allow-unsupported-windows" is defined with the site list, which reads it too.
#include "net/site_list.h"

// "quiet-mode": -1 absent, 0 unattended (also when given without a value), 1 noinput, 2 hidden.
extern StringChoiceOption quiet_mode_option;
enum { QUIET_ABSENT = -1, QUIET_UNATTENDED = 0, QUIET_NOINPUT = 1, QUIET_HIDDEN = 2 };
