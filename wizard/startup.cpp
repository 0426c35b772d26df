// Start-up decisions: symlink type, log place, elevation command line and the hand-over.
#include "wizard/startup.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"

#include <shellapi.h>

#include <cstring>

// Settles what has to be known before the wizard runs: the symlink type, the log directory, the
// arguments and whether an elevated copy takes over. The decisions are plain functions of their
// parameters, while the functions that ask Windows convert its wide text to UTF-8 and log most
// failures. hand_over_to_elevated_child joins the two kinds: it gets the path and the launch as
// callables, for which own_program_path and launch_elevated have the right shape. Its parameters
// come from elevated_parameters, which adds the child_args of the symlink choice so that the copy
// sees the same type.
SymlinkChoice symlink_choice_from_environment(const char *korvex) {
    if (korvex) {
        // The first word found wins, so "winsymlinks:nativestrict" counts as native.
        static const struct {
            const char *word;
            int mode;
            const char *args;
        } words[] = {
            {"winsymlinks:native", SYMLINK_NATIVE, "--symlink-type native"},
            {"winsymlinks:wsl", SYMLINK_WSL, "--symlink-type wsl"},
            {"winsymlinks:sys", SYMLINK_SYS, "--symlink-type sys"},
        };
        for (const auto &w : words)
            if (strstr(korvex, w.word))
                return SymlinkChoice{w.mode, w.args};
    }
    return SymlinkChoice{SYMLINK_SYS, ""};
}

const char *symlink_refusal(int mode, unsigned os_major, unsigned os_build, bool elevating,
                            bool native_allowed) {
    switch (mode) {
    case SYMLINK_WSL:
        // The build counts only for major version 10: 10 with build 14393 passes, 10 with 10240 is
        // refused, and a higher major passes with whatever build.
        if (os_major < 10 || (os_major == 10 && os_build < 14393))
            return "*** --symlink-type wsl requires Windows 10 1607 or later\n";
        return nullptr;
    case SYMLINK_NATIVE:
        if (os_major < 6)
            return "*** --symlink-type native requires Windows 6.0 or later\n";
        if (!elevating && !native_allowed)
            return "*** --symlink-type native requires SeCreateSymbolicLink privilege or 'Developer Mode'\n";
        return nullptr;
    case SYMLINK_LNK:
        return "*** --symlink-type lnk is not implemented\n";
    // SYMLINK_SYS has no condition and is accepted here, as is a mode not listed above.
    default:
        return nullptr;
    }
}

bool windows_version_supported(unsigned major, unsigned minor) {
    // The minor number matters for major 6 alone: 6.3 passes, 6.2 does not, and 10.0 passes by the
    // first test.
    return major > 6 || (major == 6 && minor >= 3);
}

std::string log_directory_prefix(const std::string &dir) {
    // "C:/logs/" stays as it is and "C:\logs" gains a backslash; an empty dir becomes a lone
    // backslash, not an empty prefix.
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        return dir;
    return dir + "\\";
}

std::string elevated_parameters(const std::string &command_line, const std::string &extra_args) {
    // ShellExecuteExW takes the program separately, so command_line must come without the program
    // name, as command_line_arguments returns it.
    return command_line + " -B " + extra_args;
}

bool must_elevate(unsigned os_major, bool no_admin, bool is_admin) {
    return os_major > 5 && !no_admin && !is_admin;
}

bool hand_over_to_elevated_child(
    const std::function<bool(std::string &)> &own_path,
    const std::function<bool(const std::string &, const std::string &, bool, int &)> &launch,
    const std::string &parameters, bool wait, int &exit_code) {
    // Set first so that a failed hand-over leaves 1 without further code.
    exit_code = 1;
    std::string path;
    int child_code = 0;
    // Without its own path the program cannot start its copy: that is a failed hand-over, not a
    // successful one.
    if (!own_path(path) || !launch(path, parameters, wait, child_code)) {
        Log(LOG_SUMMARY) << "Starting elevated child process failed" << endLog;
        return false;
    }
    // Without waiting the child's exit code is not known, so a successful start alone counts as 0.
    exit_code = wait ? child_code : 0;
    return true;
}

std::string command_line_arguments(const wchar_t *command_line) {
    if (!command_line)
        return std::string();
    const wchar_t *p = command_line;
    // The C runtime's rule: the program name ends at the first blank or control character
    // outside double quotes, and each quote toggles.
    bool quoted = false;
    // For "C:\a b\s.exe" -q with the path in quotes, the blank inside them is passed over and the
    // loop stops at the one before -q. A quote that is never closed runs to the terminator, and
    // the arguments are then empty.
    while (*p > L' ' || (*p && quoted)) {
        if (*p == L'"')
            quoted = !quoted;
        ++p;
    }
    while (*p && *p <= L' ')
        ++p;
    return wide_to_codepage(p, CP_UTF8);
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        // Read before logging, since the calls behind the log may overwrite the thread's last
        // error.
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "CommandLineToArgvW() failed: " << err << endLog;
        return arguments;
    }
    for (int i = 0; i < count; ++i)
        arguments.push_back(wide_to_codepage(wide[i], CP_UTF8));
    // CommandLineToArgvW returns the pointer array and its strings as one block, so a single
    // LocalFree releases it all, after the last string is converted.
    LocalFree(wide);
    return arguments;
}

std::string current_directory() {
    std::wstring buffer(MAX_PATH, L'\0');
    // Another thread may change the directory between two calls, so a buffer of the reported size
    // can again be too small; the number of tries is bounded.
    for (int tries = 0; tries < 4; ++tries) {
        DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), &buffer[0]);
        if (n == 0) {
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "GetCurrentDirectoryW() failed: " << err << endLog;
            return std::string();
        }
        // A size of n or more means the buffer was too small: n is the size needed.
        if (n < buffer.size()) {
            buffer.resize(n);
            return wide_to_codepage(buffer, CP_UTF8);
        }
        buffer.assign(n + 1, L'\0');
    }
    return std::string();
}

bool environment_variable(const wchar_t *name, std::string &value) {
    std::wstring buffer(256, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        // Zero is returned for an empty value as well as for a missing one, so a stale
        // ERROR_ENVVAR_NOT_FOUND from an earlier call must not survive until the test below.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(name, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            // An empty value is set; a missing one says ERROR_ENVVAR_NOT_FOUND.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return false;
            value.clear();
            return true;
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            value = wide_to_codepage(buffer, CP_UTF8);
            return true;
        }
        // On a short buffer n already counts the terminator: a value of 300 characters reports
        // 301, which is just enough for the next try.
        buffer.assign(n, L'\0');
    }
    return false;
}

bool show_package_message(const std::string &text) {
    if (unattended_mode != 0)
        return false;
    return mbox(nullptr, text.c_str(), "Korvex Setup", MB_OK | MB_ICONSTOP | MB_TOPMOST | MB_SETFOREGROUND) !=
           0;
}

bool own_program_path(std::string &path) {
    // Paths may be longer than MAX_PATH: grow the buffer while the result fills it.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // Unlike the two functions above, this call cuts the path and returns the buffer size when
        // there is no room, so the needed size is unknown and the buffer is doubled.
        DWORD length = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        DWORD err = GetLastError();
        if (length == 0) {
            Log(LOG_SUMMARY) << "GetModuleFileNameW() failed: " << err << endLog;
            return false;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            path = wide_to_codepage(buffer, CP_UTF8);
            return true;
        }
        // The sizes run 260, 520 and so on up to 33280, the first that reaches this limit, so the
        // loop ends after eight calls at the latest.
        if (buffer.size() >= 32768) {
            Log(LOG_SUMMARY) << "GetModuleFileNameW() failed: " << ERROR_INSUFFICIENT_BUFFER << endLog;
            return false;
        }
        buffer.assign(buffer.size() * 2, L'\0');
    }
}

bool launch_elevated(const std::string &path, const std::string &parameters, bool wait, int &child_code) {
    // Both wide strings need names because sei holds bare pointers into them until ShellExecuteExW
    // returns.
    const std::wstring file = utf8_to_wide(path);
    const std::wstring wide_parameters = utf8_to_wide(parameters);
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // hProcess is filled in only with this flag; without it there would be nothing to wait on.
    sei.fMask = wait ? SEE_MASK_NOCLOSEPROCESS : 0;
    sei.lpVerb = L"runas";
    sei.lpFile = file.c_str();
    sei.lpParameters = wide_parameters.c_str();
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&sei)) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "ShellExecuteExW() failed: " << err << endLog;
        return false;
    }
    child_code = 0;
    kvx::KernelHandle child(sei.hProcess);
    // child_code stays 0 when there is no process handle or the wait or the query fails; the
    // return value speaks only of the start.
    if (wait && child) {
        DWORD code = 0;
        if (WaitForSingleObject(child.get(), INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(child.get(), &code))
            child_code = static_cast<int>(code);
    }
    return true;
}
