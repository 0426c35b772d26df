// Directory trees with ACLs from POSIX modes, made through the NT interface on long paths.
#include "core/mkdir.h"

#include "core/log.h"
#include "core/long_path.h"
#include "core/nt.h"
#include "core/security.h"

#include <vector>

namespace {

bool is_directory(std::vector<wchar_t> &wide) {
    uint32_t attributes = get_wide_attributes(wide.data());
    return attributes != INVALID_ATTRIBUTES && (attributes & ATTRIBUTE_DIRECTORY);
}

// Creates the one directory `wide`; returns the Windows error (0 on success).
DWORD create_directory(const std::string &path, std::vector<wchar_t> &wide, uint32_t mode) {
    ModeSecurity security;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (mode)
        sd = process_security.security_for_mode(path.c_str(), mode | POSIX_MODE_DIRECTORY, security);
    kvx::NtPathName nt_name(wide.data(), sd);
    IO_STATUS_BLOCK io;
    HANDLE handle = nullptr;
    NTSTATUS status = NtCreateFile(
        &handle, SYNCHRONIZE | READ_CONTROL | FILE_LIST_DIRECTORY, nt_name.attributes(), &io, nullptr,
        FILE_ATTRIBUTE_DIRECTORY, kvx::NT_SHARE_ALL, FILE_CREATE,
        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
    if (NT_SUCCESS(status)) {
        NtClose(handle);
        return 0;
    }
    DWORD err = RtlNtStatusToDosError(status);
    SetLastError(err);
    return err;
}

// The directory `path` itself. `may_make_parents` and `may_replace` are spent once each, so a
// link or junction in the path that leads nowhere cannot send the creation round in circles:
// its parent "exists" (the link itself) while the directory under it stays unreachable.
int make_dir(const std::string &path, uint32_t mode, bool may_make_parents, bool may_replace);

// The missing parents of `path`: 0 when they exist or were made, 1 otherwise.
int make_parents(const std::string &path, uint32_t mode) {
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return 0;
    if (cut == 2 && path[1] == ':') {
        // The parent is a drive root, which cannot be made: it is there or the path is unusable.
        // "\\?\C:" names the volume device; its root directory is "\\?\C:\".
        std::vector<wchar_t> root;
        if (!to_long_path(path.substr(0, 2), root))
            return 1;
        root.resize(wcslen(root.data()));
        root.push_back(L'\\');
        root.push_back(L'\0');
        return is_directory(root) ? 0 : 1;
    }
    return make_dir(path.substr(0, cut), mode ? 0755 : 0, true, true);
}

int make_dir(const std::string &path, uint32_t mode, bool may_make_parents, bool may_replace) {
    std::vector<wchar_t> wide;
    if (!to_long_path(path, wide))
        return 1;
    if (is_directory(wide))
        return 0;
    switch (create_directory(path, wide, mode)) {
    case 0:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: {
        if (!may_make_parents)
            return 1;
        if (make_parents(path, mode))
            return 1;
        return make_dir(path, mode, false, may_replace);
    }
    case ERROR_ALREADY_EXISTS: {
        if (!may_replace)
            return 1;
        Log(LOG_SUMMARY) << "warning: deleting \"" << path << "\" so I can make a directory there" << endLog;
        if (!unlink_wide(wide.data()))
            return 1;
        return make_dir(path, mode, may_make_parents, false);
    }
    default:
        return 1;
    }
}

} // namespace

int make_dirs(int kind, const std::string &path, uint32_t mode) {
    if (kind == MAKE_DIRS_SELF)
        return make_dir(path, mode, true, true);
    std::vector<wchar_t> wide;
    if (!to_long_path(path, wide))
        return 1;
    if (is_directory(wide))
        return 0;
    return make_parents(path, mode);
}
