// The site page and the mirror-list worker: the list of download sites and the user's choice.
#include "net/site_page.h"

#include "core/options/option.h"
#include "resource.h"

StringArrayOption site_option('s', "site", IDS_HELP_SITE);
static BoolOption only_site_option(false, 'O', "only-site", IDS_HELP_ONLY_SITE);
static BoolOption auto_site_option(false, 0, "auto-site", IDS_HELP_AUTO_SITE);
