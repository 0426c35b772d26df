// The problems page and the solver worker.
#include "core/options/option.h"
#include "resource.h"

static BoolOption include_source_option(false, 'I', "include-source", IDS_HELP_INCLUDE_SOURCE);
