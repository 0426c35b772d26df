// The local directory page: where archives and index copies are stored or read from.
#include "core/options/option.h"
#include "resource.h"

static StringOption local_package_dir_option("", 'l', "local-package-dir", IDS_HELP_LOCAL_PACKAGE_DIR, false);
