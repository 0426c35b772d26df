// Resource ids of the install area.
#pragma once

// Post-install results page (dialog IDD_POSTINSTALL, 222).
#define IDC_POSTINSTALL_EDIT 589

// Strings of the installation engine.
#define IDS_CORRUPT_LOCAL_COPY 119
