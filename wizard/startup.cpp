// Start-up decisions: symlink type, log place, elevation command line and the hand-over.
#include "wizard/startup.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/state.h"
#include "core/win.h"

#include <shellapi.h>

#include <cstring>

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
    default:
        return nullptr;
    }
}

bool windows_version_supported(unsigned major, unsigned minor) {
    return major > 6 || (major == 6 && minor >= 3);
}

std::string log_directory_prefix(const std::string &dir) {
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        return dir;
    return dir + "\\";
}

std::string elevated_parameters(const std::string &command_line, const std::string &extra_args) {
    return command_line + " -B " + extra_args;
}

bool must_elevate(unsigned os_major, bool no_admin, bool is_admin) {
    return os_major > 5 && !no_admin && !is_admin;
}

bool hand_over_to_elevated_child(
    const std::function<bool(std::string &)> &own_path,
    const std::function<bool(const std::string &, const std::string &, bool, int &)> &launch,
    const std::string &parameters, bool wait, int &exit_code) {
    exit_code = 1;
    std::string path;
    int child_code = 0;
    // Without its own path the program cannot start its copy: that is a failed hand-over, not a
    // successful one.
    if (!own_path(path) || !launch(path, parameters, wait, child_code)) {
        Log(LOG_SUMMARY) << "Starting elevated child process failed" << endLog;
        return false;
    }
    exit_code = wait ? child_code : 0;
    return true;
}

bool own_program_path(std::string &path) {
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    DWORD err = GetLastError();
    // A full buffer means the path was cut: no use for starting the program.
    if (length == 0 || length >= sizeof buffer) {
        Log(LOG_SUMMARY) << "GetModuleFileNameA() failed: " << (length ? ERROR_INSUFFICIENT_BUFFER : err)
                         << endLog;
        return false;
    }
    path.assign(buffer, length);
    return true;
}

bool launch_elevated(const std::string &path, const std::string &parameters, bool wait, int &child_code) {
    SHELLEXECUTEINFOA sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = wait ? SEE_MASK_NOCLOSEPROCESS : 0;
    sei.lpVerb = "runas";
    sei.lpFile = path.c_str();
    sei.lpParameters = parameters.c_str();
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&sei)) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "ShellExecuteExA() failed: " << err << endLog;
        return false;
    }
    child_code = 0;
    kvx::KernelHandle child(sei.hProcess);
    if (wait && child) {
        DWORD code = 0;
        if (WaitForSingleObject(child.get(), INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(child.get(), &code))
            child_code = static_cast<int>(code);
    }
    return true;
}
