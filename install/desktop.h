// The desktop page (the wizard's last page) and the start-menu and desktop shortcuts.
#pragma once

#include "core/options/option.h"

// Read by the script runner as well (they reach the scripts' environment).
extern BoolOption no_shortcuts_option;
extern BoolOption no_startmenu_option;
