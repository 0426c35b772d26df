// Resource ids of the core area.
#pragma once

// Closing notes (exit_message_id).
#define IDS_NOTE_NOTHING_INSTALLED 106
#define IDS_NOTE_INSTALL_COMPLETE 107
#define IDS_NOTE_DOWNLOAD_COMPLETE 110
#define IDS_NOTE_UNINSTALL_COMPLETE 112
#define IDS_NOTE_INSTALL_INCOMPLETE 117
#define IDS_NOTE_REBOOT_REQUIRED 118
#define IDS_NOTE_ELEVATED 139
#define IDS_NOTE_DOWNLOAD_INCOMPLETE 141

#define IDS_CANNOT_OPEN_LOG 111
#define IDS_FATAL_STD_EXCEPTION 122
#define IDS_FATAL_EXCEPTION 123

// Caption of every message box, and the label that replaces Cancel in a Retry/Continue box.
#define IDS_MBOX_CAPTION 179
#define IDS_MBOX_CONTINUE 192
