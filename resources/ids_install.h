// Resource ids of the install area.
#pragma once

// Post-install results page (dialog IDD_POSTINSTALL, 222).
#define IDC_POSTINSTALL_EDIT 589

// Strings of the installation engine.
#define IDS_CANT_OPEN_FOR_READING 108
#define IDS_CORRUPT_LOCAL_COPY 119
#define IDS_INSTALL_ERROR_CONTINUE 120
#define IDS_EXTRACT_CORRUPT 180
#define IDS_OLD_DLL_UNDELETABLE 181
#define IDS_OLD_DLL_FOUND 182
#define IDS_EXTRACT_IN_USE 191
#define IDS_KILL_PROCESSES 1207
#define IDS_UNABLE_TO_EXTRACT 1208
