// Running one command line from the root directory with its output captured into the log.
#include "install/script_env.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mkdir.h"
#include "core/mount.h"
#include "core/text.h"
#include "core/win.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Capture files are "/var/log/setup.log.run" followed by seven characters.
const char capture_prefix[] = "/var/log/setup.log.run";
// _mktemp would test its candidates relative to the current directory, not under the root, and
// so hand out the same name again while the last child may still hold the old file open (then
// delete-pending, or about to vanish under the new capture). The name counts up instead, and the
// file is created only when it is new.
std::atomic<unsigned> capture_counter{0};
constexpr int capture_attempts = 16;

std::string next_capture_name() {
    char suffix[16];
    snprintf(suffix, sizeof suffix, "%07x",
             unsigned((GetCurrentProcessId() << 12) + capture_counter++) & 0xFFFFFFFu);
    return capture_prefix + std::string(suffix);
}

std::wstring long_wide(const std::string &native) {
    std::vector<wchar_t> buffer(native.size() + 8);
    if (make_long_wide_path(buffer.data(), native.c_str(), buffer.size()) != 0)
        return std::wstring();
    return std::wstring(buffer.data());
}

std::string backslashes(std::string path) {
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Temporary capture of a child's standard output and error.
class ScriptOutputFile {
public:
    ScriptOutputFile() {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        for (int attempt = 0; attempt < capture_attempts && !handle_; ++attempt) {
            path_ = next_capture_name();
            native_ = backslashes(posix_to_native(path_));
            if (native_.empty())
                break;
            if (attempt == 0)
                make_dirs(MAKE_DIRS_PARENTS, native_, 0755);
            std::wstring wide = long_wide(native_);
            if (wide.empty())
                break;
            // Delete sharing lets the file be removed while a finished child's handle closes.
            handle_.reset(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                      CREATE_NEW, FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
            DWORD err = handle_ ? 0 : GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED)
                break;
        }
        if (!handle_)
            Log(LOG_SUMMARY) << "error: Unable to redirect output to '" << path_ << "'; using console"
                             << endLog;
    }

    ~ScriptOutputFile() {
        if (!handle_)
            return;
        handle_.reset();
        std::wstring wide = long_wide(native_);
        if (wide.empty() || !DeleteFileW(wide.c_str())) {
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "error: Unable to remove temporary file '" << path_ << "'" << endLog;
            Log(LOG_DETAIL) << "DeleteFileW() failed: " << err << endLog;
        }
    }

    bool is_open() const { return bool(handle_); }
    HANDLE handle() const { return handle_.get(); }

    // Copies what the child wrote into one level-1 log entry.
    void copy_to_log() {
        FlushFileBuffers(handle_.get());
        LARGE_INTEGER zero = {};
        LARGE_INTEGER size = {};
        if (!GetFileSizeEx(handle_.get(), &size) || size.QuadPart == 0)
            return;
        SetFilePointerEx(handle_.get(), zero, nullptr, FILE_BEGIN);
        std::string text;
        char piece[999];
        DWORD got = 0;
        while (ReadFile(handle_.get(), piece, sizeof piece, &got, nullptr) && got > 0)
            text.append(piece, got);
        SetFilePointerEx(handle_.get(), zero, nullptr, FILE_END);
        if (!text.empty())
            Log(LOG_DETAIL) << text << endLog;
    }

private:
    std::string path_;
    std::string native_;
    kvx::FileHandle handle_;
};

} // namespace

int run_logged(const std::string &command_line) {
    Log(LOG_SUMMARY) << "running: " << command_line << endLog;

    std::unique_ptr<ScriptOutputFile> capture(new ScriptOutputFile);
    bool captured = capture->is_open();

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring title = L"Korvex Setup Post-Install Script";
    startup.lpTitle = &title[0];
    DWORD flags;
    if (captured) {
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USEPOSITION | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = capture->handle();
        startup.hStdError = capture->handle();
        flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    } else {
        startup.dwFlags = STARTF_USEPOSITION;
        startup.dwX = 0;
        startup.dwY = 0;
        flags = CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT;
    }

    std::wstring command = utf8_to_wide(command_line);
    std::wstring directory = utf8_to_wide(root_native_path());
    PROCESS_INFORMATION process = {};
    // The child gets this process's environment, which prepare_script_environment reduced.
    BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, captured ? TRUE : FALSE, flags, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    int result;
    if (!started) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "CreateProcessW() failed: " << err << endLog;
        result = -int(err);
    } else {
        kvx::KernelHandle process_handle(process.hProcess);
        kvx::KernelHandle thread_handle(process.hThread);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (!GetExitCodeProcess(process.hProcess, &code)) {
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "GetExitCodeProcess() failed: " << err << endLog;
        }
        result = int(code);
    }
    if (captured)
        capture->copy_to_log();
    return result;
}
