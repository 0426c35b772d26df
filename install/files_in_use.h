// Files in use: the dialog that names the processes holding a file, and the replacement of a
// file at the next reboot.
#pragma once

#include "core/win.h"

#include <string>

// What dialog 223 shows.
struct InUseDialogParams {
    std::wstring message;     // "Unable to extract /<member>"
    std::string process_list; // display names joined by "\r\n" (UTF-8)
    int attempt = 0;          // 0 shows the Stop wording, 1 the Kill one, 2 and more the forcible one
};

// The dialog procedure of dialog 223; its parameter is an InUseDialogParams. The dialog ends with
// 5 (Retry), 4 (Stop or Kill processes) or 11 (Continue).
INT_PTR CALLBACK in_use_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Sets "AllowProtectedRenames" (REG_DWORD 1) under HKLM "System\CurrentControlSet\Control\Session
// Manager" in the target machine's view; failures are silent.
void enable_protected_renames();

// "no-replaceonreboot" was given.
bool replace_on_reboot_disabled();
