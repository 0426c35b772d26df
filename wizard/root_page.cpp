// The root page: the installation root and the install scope.
#include "wizard/root_page.h"

#include "resource.h"

StringOption root_option("", 'R', "root", IDS_HELP_ROOT, false);
