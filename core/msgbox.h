// Message boxes: every box is logged, and in unattended mode none is shown; the call answers by
// itself with the default of its button set.
#pragma once

#include "core/win.h"

#include <string>

// Box type whose low four bits select Retry and Continue: shown as MB_RETRYCANCEL with the
// Cancel button relabelled "Continue"; that button's answer is reported as IDCONTINUE.
enum { MB_RETRYCONTINUE = 7 };

// Logs "mbox <kind>: <text>" and shows the UTF-8 text as a wide box captioned with string 179,
// or, when unattended_mode is set, logs that and returns unattended_answer(type).
int mbox(HWND owner, const char *text, const char *kind, UINT type);

// Loads string `id` in the UI language (wide, converted to UTF-8), formats it printf-style with
// the arguments ("%s" takes UTF-8; 1000 bytes at most, never cutting a character) and shows it
// through mbox as kind "note" (MB_OK) or "yesno" (MB_YESNO). A string id
// missing from the table logs the id and ends the program with exit code 1.
int note(HWND owner, unsigned id, ...);
int yesno(HWND owner, unsigned id, ...);
// As note with kind "fatal", then exit_program(1); never returns.
[[noreturn]] void fatal(HWND owner, unsigned id, ...);

// Logs the English text of `id` formatted with the arguments ("%s" takes a UTF-8 string) as
// "mbox : <text>" and shows the text of the UI language (English fallback) as a wide box.
// Type MB_RETRYCONTINUE returns IDCONTINUE for the relabelled button. Unattended: returns
// unattended_answer(type) without showing anything.
int mbox_resource(HWND owner, unsigned id, UINT type, ...);

// Default answer of an unattended box by the low four bits of `type`: OK for 0 and 1, IGNORE
// for 2, YES for 3 and 4, CANCEL for 5; any other value logs "unattended_mode failed for N"
// and gives 0.
int unattended_answer(UINT type);
