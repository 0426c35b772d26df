// The desktop page (the wizard's last page) and the start-menu and desktop shortcuts.
#include "install/desktop.h"

#include "core/platform.h"
#include "core/state.h"
#include "resource.h"

BoolOption no_shortcuts_option(false, 'n', "no-shortcuts", IDS_HELP_NO_SHORTCUTS);
BoolOption no_startmenu_option(false, 'N', "no-startmenu", IDS_HELP_NO_STARTMENU);
static BoolOption no_desktop_option(false, 'd', "no-desktop", IDS_HELP_NO_DESKTOP);

std::string start_menu_suffix() {
    uint16_t native = native_machine();
    if (target_machine == MACHINE_X86 && native != MACHINE_X86)
        return " (32-bit)";
    if (target_machine == native)
        return std::string();
    return " (" + machine_name(target_machine) + ")";
}
