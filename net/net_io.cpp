// Reading resources by URL: the read stream on the Windows Internet API and the default
// User-Agent.
#include "core/options/option.h"
#include "resource.h"

static StringOption user_agent_option("", 0, "user-agent", IDS_HELP_USER_AGENT, true);
