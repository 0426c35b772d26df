// The source page: download only, install from the internet, or install from a local directory.
#include "core/options/option.h"
#include "resource.h"

static BoolOption download_option(false, 'D', "download", IDS_HELP_DOWNLOAD);
static BoolOption local_install_option(false, 'L', "local-install", IDS_HELP_LOCAL_INSTALL);
