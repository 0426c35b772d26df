// The NT native file API as the program uses it: MinGW's declarations, the few it lacks, and a
// helper that hands a long wide path ("\\?\...") to an NT call in its "\??\" form.
#pragma once

#include "core/win.h"

#include <winternl.h>

#include <cstdint>

namespace kvx {

// NT statuses the program tells apart (MinGW's <ntstatus.h> clashes with <windows.h>).
enum : uint32_t {
    NT_STATUS_NO_SUCH_FILE = 0xC000000F,
    NT_STATUS_OBJECT_NAME_INVALID = 0xC0000033,
    NT_STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034,
    NT_STATUS_OBJECT_NAME_COLLISION = 0xC0000035,
    NT_STATUS_OBJECT_PATH_NOT_FOUND = 0xC000003A,
    NT_STATUS_NOT_SUPPORTED = 0xC00000BB,
};

// Share mode read | write | delete.
constexpr ULONG NT_SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Open the reparse point itself, with backup intent (0x204000).
constexpr ULONG NT_OPEN_RAW = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;

// For the time of one NT call, turns a writable long wide path "\\?\..." into "\??\..." and
// describes it as case-insensitive object attributes without root or security descriptor. The
// destructor puts the second character back. The buffer must not be shared with another
// thread meanwhile.
class NtPathName {
public:
    explicit NtPathName(wchar_t *path, void *security_descriptor = nullptr);
    ~NtPathName();
    NtPathName(const NtPathName &) = delete;
    NtPathName &operator=(const NtPathName &) = delete;

    OBJECT_ATTRIBUTES *attributes() { return &attributes_; }

private:
    wchar_t *path_;
    wchar_t saved_;
    UNICODE_STRING name_;
    OBJECT_ATTRIBUTES attributes_;
};

// Sets the thread's last Windows error to RtlNtStatusToDosError(status) and returns it.
DWORD set_last_error_from_status(NTSTATUS status);

// Owner of a handle returned by NtCreateFile or NtOpenFile (closed with NtClose).
struct NtHandleTraits {
    using type = HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { NtClose(h); }
};

} // namespace kvx
