// The environment every maintenance script and logged command gets, and the commands that run
// a command line with its output captured into the log.
#pragma once

#include <string>

// Reduces the process environment to the variables scripts may see (comspec, KORVEX, path,
// programdata, windir, system*, user*) and sets KORVEX, KORVEXROOT, KORVEXFORALL,
// KORVEX_START_MENU_SUFFIX, KORVEX_SETUP_OPTIONS, PATH, SHELL, TEMP, TERM and TMP. Runs once per
// process; later calls return at once. Failures of single variables are logged and skipped.
void prepare_script_environment();
// PATH := the root's /bin, /usr/sbin and /sbin, then the entries of the old PATH that are the
// Windows directory or lie under it.
void set_script_search_path();

// The interpreters, as quoted command-line words ("C:\root\bin\bash.exe" in quotes; the
// command interpreter by its full path in the system directory, never searched for).
std::string quoted_bash_command();
std::string quoted_dash_command();
std::string quoted_cmd_command();

// Runs `command_line` from the root directory and waits for it; its standard output and error
// go into one level-1 log entry. Returns the exit code, or minus the Windows error when the
// process could not start. A capture file that cannot be made is logged and the command runs
// in its own console instead.
int run_logged(const std::string &command_line);

// Quotes one command-line word so CommandLineToArgvW gives it back unchanged.
std::string quote_argument(const std::string &word);
