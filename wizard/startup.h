// Decisions of start-up that do not need a running wizard: the symlink type from the command line
// or the environment, its refusals, the place of the log files and the elevated copy's command.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The symlink type and the extra arguments an elevated copy needs to see the same choice.
struct SymlinkChoice {
    int mode;               // SYMLINK_SYS, SYMLINK_LNK, SYMLINK_NATIVE, SYMLINK_WSL
    std::string child_args; // "" or "--symlink-type <type>" when the type came from the environment
};

// The type from the "winsymlinks:" words of the KORVEX variable (null: unset): native, wsl, sys in
// that order of search; anything else, "winsymlinks:lnk" included, is sys with no extra arguments.
SymlinkChoice symlink_choice_from_environment(const char *korvex);

// The refusal text of a symlink type on this system (with its newline), or null when accepted.
// `elevating`: the elevated child checks the native right itself. `native_allowed`: Developer
// Mode is on or the token holds the symlink right.
const char *symlink_refusal(int mode, unsigned os_major, unsigned os_build, bool elevating,
                            bool native_allowed);

// Windows 8.1 (6.3) or later: the oldest version the program runs on without
// "allow-unsupported-windows".
bool windows_version_supported(unsigned major, unsigned minor);

// Directory prefix of the log files: `dir` with a backslash added unless it ends in one already.
std::string log_directory_prefix(const std::string &dir);

// Parameters of the elevated copy: the received command line, " -B ", then the extra arguments.
std::string elevated_parameters(const std::string &command_line, const std::string &extra_args);

// The arguments of a wide process command line as one UTF-8 text: what follows the program name
// (quoted or not, as the C runtime's start-up skips it) and the blanks after it, verbatim.
std::string command_line_arguments(const wchar_t *command_line);
// The process's arguments, program name first, split by CommandLineToArgvW and converted to
// UTF-8; empty (logged) when the split fails.
std::vector<std::string> process_arguments();
// The current directory as UTF-8; empty (logged) when it cannot be read.
std::string current_directory();
// The environment variable as UTF-8; false when it is not set.
bool environment_variable(const wchar_t *name, std::string &value);

// The presenter of packages' one-time messages: the box named "Korvex Setup" with the text, OK
// and the stop icon, topmost and in the foreground, without an owner. True when it was shown
// (answered by the user), false when the box could not be shown or the run is unattended.
bool show_package_message(const std::string &text);

// Whether this process hands the run to an elevated copy: only on Windows 6 or later, without
// "no-admin", for a process that is not in the Administrators group.
bool must_elevate(unsigned os_major, bool no_admin, bool is_admin);

// Starts the elevated copy; true when it was started. `own_path` answers the program's path (false
// when it cannot be had), `launch` starts it with the parameters and gives the child's exit code
// through `child_code` (false on failure). `exit_code` is what to end with: 1 (logged) for a
// missing path or a failed start, else 0, or the child's exit code when `wait` is set.
bool hand_over_to_elevated_child(
    const std::function<bool(std::string &)> &own_path,
    const std::function<bool(const std::string &, const std::string &, bool, int &)> &launch,
    const std::string &parameters, bool wait, int &exit_code);

// The real ones: GetModuleFileNameW, and ShellExecuteExW with "runas"; the path and the
// parameters are UTF-8 and reach the elevated copy as wide text.
bool own_program_path(std::string &path);
bool launch_elevated(const std::string &path, const std::string &parameters, bool wait, int &child_code);
