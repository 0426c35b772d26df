// The process-wide connection settings.
#include "net/connection_state.h"

ConnectionState connection_state;
