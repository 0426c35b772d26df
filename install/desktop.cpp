// The desktop page (the wizard's last page) and the start-menu and desktop shortcuts.
#include "install/desktop.h"

#include "resource.h"

BoolOption no_shortcuts_option(false, 'n', "no-shortcuts", IDS_HELP_NO_SHORTCUTS);
BoolOption no_startmenu_option(false, 'N', "no-startmenu", IDS_HELP_NO_STARTMENU);
static BoolOption no_desktop_option(false, 'd', "no-desktop", IDS_HELP_NO_DESKTOP);
