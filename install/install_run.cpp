// The install run: carries out the solver's plan once the archives are in the local package
// directory.
#include "core/options/option.h"
#include "resource.h"

static BoolOption no_write_registry_option(false, 0, "no-write-registry", IDS_HELP_NO_WRITE_REGISTRY);
