// The connection page: the system's proxy settings, a direct connection or an explicit proxy.
#include "core/options/option.h"
#include "resource.h"

static StringOption proxy_option("", 'p', "proxy", IDS_HELP_PROXY, false);
