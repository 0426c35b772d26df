// File size, last-write time and Compact OS through the Win32 file API on long wide paths.
#include "core/file_info.h"

#include "core/handle.h"

namespace {

// Opens existing files by wide path and reads their size, or finishes a written file through its
// handle. The path variant of the time setter opens the file and passes the handle to the handle
// variant, which compresses first and stamps the time last. Backup semantics let the open succeed
// on directories too.
kvx::FileHandle open_existing(const wchar_t *path, DWORD access) {
    return kvx::FileHandle(CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
}

} // namespace

int64_t file_size_wide(wchar_t *path) {
    kvx::FileHandle h = open_existing(path, GENERIC_READ);
    if (!h)
        return -1;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h.get(), &size))
        return -1;
    return size.QuadPart;
}

int set_compact_os(void *file, int algorithm) {
    // WOF_EXTERNAL_INFO {Version 1, Provider WOF_PROVIDER_FILE} then
    // FILE_PROVIDER_EXTERNAL_INFO_V1 {Version 1, Algorithm, Flags 0}.
    uint32_t input[5] = {1, 2, 1, static_cast<uint32_t>(algorithm), 0};
    DWORD returned = 0;
    const DWORD fsctl_set_external_backing = 0x9030C;
    if (DeviceIoControl(static_cast<HANDLE>(file), fsctl_set_external_backing, input, sizeof input, nullptr,
                        0, &returned, nullptr))
        return 1;
    DWORD err = GetLastError();
    // The file system declined because compression would save no space; the file stays as it was,
    // so this is not an error.
    if (err == ERROR_COMPRESSION_NOT_BENEFICIAL)
        return 0;
    SetLastError(err);
    return -1;
}

int set_write_time_handle(void *file, int64_t unix_time, int compact_algorithm, CompactOutcome *compact) {
    HANDLE h = static_cast<HANDLE>(file);
    // A null `compact` skips compression even with a valid algorithm. A failed compression is only
    // recorded there; the time is still set and alone decides the return value.
    if (compact_algorithm >= 0 && compact) {
        compact->result = set_compact_os(h, compact_algorithm);
        compact->error = compact->result < 0 ? GetLastError() : 0;
    }
    // FILETIME counts 100 ns ticks from 1601, so seconds are scaled and shifted by the distance to
    // 1970: unix_time 1 gives 116444736010000000.
    uint64_t ticks = static_cast<uint64_t>(unix_time * 10000000LL + 116444736000000000LL);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    if (!SetFileTime(h, nullptr, nullptr, &ft))
        return 1;
    return 0;
}

int set_write_time_wide(wchar_t *path, int64_t unix_time, int compact_algorithm, CompactOutcome *compact) {
    kvx::FileHandle h = open_existing(path, GENERIC_WRITE);
    if (!h)
        return 1;
    return set_write_time_handle(h.get(), unix_time, compact_algorithm, compact);
}
