// Passing long wide paths to the NT native API.
#include "core/nt.h"

namespace kvx {

NtPathName::NtPathName(wchar_t *path, void *security_descriptor) : path_(path), saved_(path[1]) {
    // "\\?\C:\x" and "\??\C:\x" name the same object; only the second is an NT object name.
    if (path_[0] == L'\\' && path_[1] == L'\\' && path_[2] == L'?' && path_[3] == L'\\')
        path_[1] = L'?';
    RtlInitUnicodeString(&name_, path_);
    InitializeObjectAttributes(&attributes_, &name_, OBJ_CASE_INSENSITIVE, nullptr, security_descriptor);
}

NtPathName::~NtPathName() {
    path_[1] = saved_;
}

DWORD set_last_error_from_status(NTSTATUS status) {
    DWORD err = RtlNtStatusToDosError(status);
    SetLastError(err);
    return err;
}

} // namespace kvx
