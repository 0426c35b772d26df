// Resource ids shared by the .rc files and the code. String ids keep the numbers the program has
// always used (logs and closing notes name them). Each area keeps its own ids in its own header,
// included here, with a block of numbers per page or dialog.
#pragma once

#define IDI_KORVEX 402

#include "ids_core.h"
#include "ids_options.h"
#include "ids_streams.h"
#include "ids_catalogue.h"
#include "ids_install.h"
#include "ids_net.h"
#include "ids_wizard.h"
#include "ids_dialogs.h"
