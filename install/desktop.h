// The desktop page (the wizard's last page) and the start-menu and desktop shortcuts.
#pragma once

#include "core/options/option.h"

#include <string>

// Read by the script runner as well (they reach the scripts' environment).
extern BoolOption no_shortcuts_option;
extern BoolOption no_startmenu_option;

// Suffix of the start-menu folder: " (32-bit)" for an x86 target on another machine, "" when the
// target is the machine's own architecture, else " (" + machine name + ")".
std::string start_menu_suffix();
