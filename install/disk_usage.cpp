// Used space of a volume, for the disk bar.
#include "install/disk_usage.h"

#include "core/log.h"
#include "core/long_path.h"
#include "core/win.h"

#include <vector>

// Gives the used share of a volume as a whole percentage. The free space is what the caller may
// use, so quotas count, and its share is truncated before the subtraction: 333 free of 1000 gives
// 100 - 33 = 67.
int disk_usage_percent(const std::string &path) {
    std::vector<wchar_t> wide(path.size() + 8);
    if (path.empty() || make_long_wide_path(wide.data(), path.c_str(), wide.size()) != 0)
        return 0;
    std::wstring directory(wide.data());
    if (directory.back() != L'\\')
        directory += L'\\';
    ULARGE_INTEGER free_to_caller = {}, total = {};
    if (!GetDiskFreeSpaceExW(directory.c_str(), &free_to_caller, &total, nullptr)) {
        DWORD err = GetLastError();
        Log(LOG_DETAIL) << "GetDiskFreeSpaceExW() failed: " << err << endLog;
        return 0;
    }
    if (total.QuadPart == 0)
        return 0;
    return int(100 - free_to_caller.QuadPart * 100 / total.QuadPart);
}
