// Processes through the process-status interface (psapi).
#include "install/running_process.h"

#include "core/handle.h"
#include "core/link_guard.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/win.h"
#include "install/script_env.h"

#include <psapi.h>

namespace {

// Kept for the whole process and reused by every call; only the install thread uses them.
std::vector<DWORD> process_ids(1);
std::vector<HMODULE> module_handles(8192 / sizeof(HMODULE));

constexpr DWORD QUERY_ACCESS = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr DWORD MODULE_NAME_CHARS = 4096;

// The name in long form: as it is when it already has the long prefix (or the NT one), else
// "\\?\UNC\" for "\\server\share" and "\\?\" for the rest.
std::wstring long_form(const std::wstring &name) {
    if (name.compare(0, 4, L"\\\\?\\") == 0 || name.compare(0, 4, L"\\??\\") == 0)
        return name;
    if (name.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + name.substr(2);
    return L"\\\\?\\" + name;
}

} // namespace

std::vector<RunningProcess> RunningProcess::list_all() {
    std::vector<RunningProcess> result;
    for (;;) {
        DWORD bytes = 0;
        DWORD size = DWORD(process_ids.size() * sizeof(DWORD));
        if (!EnumProcesses(process_ids.data(), size, &bytes)) {
            DWORD err = GetLastError();
            Log(LOG_DETAIL) << "EnumProcesses failed " << err << endLog;
            return result;
        }
        if (bytes == size) {
            // A full buffer may have cut the list short.
            process_ids.resize(process_ids.size() * 2);
            continue;
        }
        for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i)
            result.emplace_back(process_ids[i]);
        return result;
    }
}

std::vector<RunningProcess> RunningProcess::list_using_module(const std::wstring &path) {
    std::vector<RunningProcess> result;
    for (const RunningProcess &p : list_all())
        if (p.uses_module(path))
            result.push_back(p);
    return result;
}

bool RunningProcess::uses_module(const std::wstring &path) const {
    kvx::KernelHandle process(OpenProcess(QUERY_ACCESS, FALSE, id_));
    if (!process)
        return false;
    DWORD needed = 0;
    for (;;) {
        DWORD size = DWORD(module_handles.size() * sizeof(HMODULE));
        if (!EnumProcessModules(process.get(), module_handles.data(), size, &needed)) {
            DWORD err = GetLastError();
            if (err != ERROR_PARTIAL_COPY)
                Log(LOG_DETAIL) << "EnumProcessModules failed " << err << " for pid " << id_ << endLog;
            return false;
        }
        if (needed <= size)
            break;
        module_handles.resize(needed / sizeof(HMODULE) + 1);
    }
    std::vector<wchar_t> name(MODULE_NAME_CHARS);
    for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
        DWORD n = GetModuleFileNameExW(process.get(), module_handles[i], name.data(), MODULE_NAME_CHARS);
        if (n == 0)
            continue;
        if (same_native_path(long_form(std::wstring(name.data(), n)), path))
            return true;
    }
    return false;
}

std::string RunningProcess::display_name() const {
    std::string executable;
    kvx::KernelHandle process(OpenProcess(QUERY_ACCESS, FALSE, id_));
    if (process) {
        std::vector<wchar_t> name(MODULE_NAME_CHARS);
        DWORD n = GetModuleFileNameExW(process.get(), nullptr, name.data(), MODULE_NAME_CHARS);
        if (n > 0)
            executable = wide_to_utf8(name.data(), n);
    }
    return executable + " (pid " + std::to_string(id_) + ")";
}

void RunningProcess::kill(int level) const {
    if (level <= 1) {
        // The program is named by its full path, quoted: the root may hold blanks, and the
        // command line must not be searched for "kill.exe" anywhere else.
        std::string kill_exe = to_backslashes(posix_to_native("/bin/kill.exe"));
        std::string command =
            "\"" + kill_exe + "\" " + (level == 0 ? "-TERM" : "-KILL") + " -W " + std::to_string(id_);
        run_logged(command);
        return;
    }
    kvx::KernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id_));
    if (!process)
        return;
    if (TerminateProcess(process.get(), UINT(-1))) {
        Log(LOG_DETAIL) << "TerminateProcess succeeded on pid " << id_ << endLog;
    } else {
        DWORD err = GetLastError();
        Log(LOG_DETAIL) << "TerminateProcess failed " << err << " for pid " << id_ << endLog;
    }
}
