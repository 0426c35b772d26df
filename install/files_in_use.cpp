// Files in use: stopping the processes that hold a file, or replacing it at the next reboot.
#include "core/options/option.h"
#include "resource.h"

static BoolOption no_replace_on_reboot_option(false, 'r', "no-replaceonreboot", IDS_HELP_NO_REPLACEONREBOOT);
