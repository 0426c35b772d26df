// The orderly exit: exit hooks, the closing note and the writing of the log files.
#pragma once

// String id of the closing note (106, 107, 110, 112, 117, 118, 139 or 141); 0 for none.
extern int exit_message_id;

// Appends a hook; hooks run last-registered first on every exit_program call.
void register_exit_hook(void (*hook)());

// Runs the hooks; on the first call only, logs the closing note (and "Ending korvex install" when
// log_ending is true) and writes the log files; then ends the process with `status`.
[[noreturn]] void exit_program(int status, bool log_ending = true);

// True once the first exit_program call has passed its start (a nested fatal goes straight out).
bool exit_in_progress();
