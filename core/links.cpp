// Symbolic links in their three on-disk forms, hard links and shortcuts.
#include "core/links.h"

#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/nt.h"
#include "core/platform.h"
#include "core/security.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"

#include <shobjidl.h>

#include <cctype>
#include <cstring>
#include <ios>
#include <vector>

namespace {

// Start of the file form of a link: make_symlink_file writes these ten bytes, then the target
// text, then one NUL. The minus one leaves out the literal's own NUL, which would otherwise land
// between the cookie and the target.
constexpr char SYMLINK_COOKIE[] = "!<symlink>";
constexpr size_t SYMLINK_COOKIE_LEN = sizeof SYMLINK_COOKIE - 1;
// The runtime reads link targets into a PATH_MAX (4096) buffer with its NUL.
constexpr size_t MAX_SYMLINK_TARGET = 4095;
constexpr ULONG REPARSE_TAG_LX_SYMLINK = 0xA000001D;
// FSCTL_SET_REPARSE_POINT (winioctl.h is left out by WIN32_LEAN_AND_MEAN).
constexpr ULONG SET_REPARSE_POINT = 0x900A4;
// Largest reparse point Windows stores (MAXIMUM_REPARSE_DATA_BUFFER_SIZE).
constexpr size_t MAX_REPARSE_BUFFER = 16 * 1024;

// Lowercase digits without "0x". A negative NTSTATUS converts to its unsigned value first, so a
// missing name shows as "c0000034"; a 32-bit value needs at most eight digits, well within the
// buffer.
std::string hex(unsigned long value) {
    char text[16];
    snprintf(text, sizeof text, "%lx", value);
    return text;
}

// The POSIX target as a native path, to see what it is: an absolute target lies under the root,
// a relative one beside the link.
std::string resolve_target(const std::string &path, const std::string &target) {
    if (!target.empty() && target[0] == '/')
        return root_native_path() + target;
    // Native paths use either separator; the link's directory ends at the last of them.
    size_t cut = path.find_last_of("/\\");
    // With path "C:\kvx\bin/sh" and target "dash" the cut falls at the last '/', giving
    // "C:\kvx\bin/dash". The mixed separators do no harm, as to_long_path turns '/' into '\'.
    return (cut == std::string::npos ? path : path.substr(0, cut)) + "/" + target;
}

// Whether `resolved` is a directory; false (logged) when it cannot be opened or queried.
bool query_is_directory(const std::string &resolved, bool &is_dir) {
    std::vector<wchar_t> wide;
    if (!to_long_path(resolved, wide)) {
        Log(LOG_DETAIL) << "Opening " << resolved << " failed " << hex(kvx::NT_STATUS_OBJECT_NAME_INVALID)
                        << endLog;
        return false;
    }
    // The raw open looks at the object at this path itself, so when the target is another link the
    // answer comes from that link's own attributes rather than from what it leads to.
    kvx::NtPathName nt_name(wide.data(), nullptr);
    IO_STATUS_BLOCK io;
    HANDLE handle = nullptr;
    NTSTATUS status = NtOpenFile(&handle, FILE_READ_ATTRIBUTES, nt_name.attributes(), &io, kvx::NT_SHARE_ALL,
                                 kvx::NT_OPEN_RAW);
    if (!NT_SUCCESS(status)) {
        Log(LOG_DETAIL) << "Opening " << resolved << " failed " << hex(status) << endLog;
        return false;
    }
    FILE_BASIC_INFORMATION basic;
    status = NtQueryInformationFile(handle, &io, &basic, sizeof basic, FileBasicInformation);
    // Closed before the status is tested, so neither return below leaks the handle.
    NtClose(handle);
    if (!NT_SUCCESS(status)) {
        Log(LOG_DETAIL) << "Querying " << resolved << " failed " << hex(status) << endLog;
        return false;
    }
    is_dir = basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    Log(LOG_DETAIL) << "Querying " << resolved << " isdir is " << (is_dir ? 1 : 0) << endLog;
    return true;
}

using CreateSymbolicLinkFn = BOOLEAN(WINAPI *)(LPCWSTR, LPCWSTR, DWORD);

// Looks the function up at run time, once, and keeps the answer in a static. Null means kernel32
// does not export it; make_native_symlink then reports ERROR_PROC_NOT_FOUND and the caller falls
// back to the file form.
CreateSymbolicLinkFn create_symbolic_link() {
    static const CreateSymbolicLinkFn fn = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32");
        return kernel ? reinterpret_cast<CreateSymbolicLinkFn>(
                            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "CreateSymbolicLinkW")))
                      : nullptr;
    }();
    return fn;
}

// A native Windows symbolic link; 1 when the target is missing or Windows refuses.
int make_native_symlink(const std::string &path, const std::string &target) {
    // The target must be non-empty, which make_symlink checks. The resolved path serves to find
    // out file or directory; it becomes the link's text just for absolute targets, while a
    // relative target is stored as given so that the link still works when the tree moves.
    const std::string resolved = resolve_target(path, target);
    bool is_dir = false;
    // A dangling link never becomes a native link: Windows must know file or directory.
    if (!query_is_directory(resolved, is_dir))
        return 1;

    std::vector<wchar_t> link_target;
    if (target[0] == '/') {
        if (!to_long_path(resolved, link_target))
            return 1;
        // Short enough for the plain form: drop "\\?\" so the link also works for programs
        // that do not understand long paths. "\\?\UNC\srv\share" becomes "\\srv\share", not
        // the relative "UNC\srv\share".
        if (wcslen(link_target.data()) < 264) {
            // The limit of 264 is MAX_PATH (260) plus the four characters of "\\?\". For
            // "\\?\UNC\srv\share" erasing six leaves "C\srv\share", and overwriting the 'C' with a
            // backslash gives "\\srv\share". For "\\?\C:\kvx" erasing four is enough.
            const bool unc = wcsncmp(link_target.data(), L"\\\\?\\UNC\\", 8) == 0;
            link_target.erase(link_target.begin(), link_target.begin() + (unc ? 6 : 4));
            if (unc)
                link_target[0] = L'\\';
        }
    } else {
        // One wide unit per UTF-8 byte plus the NUL is enough, since no character takes more
        // UTF-16 units than it has bytes. The mapping turns '/' into '\' but leaves ".." alone, so
        // "../lib/a" is stored as "..\lib\a".
        link_target.assign(target.size() + 1, L'\0');
        if (map_reserved_chars_wide(link_target.data(), target.c_str(), link_target.size()) != 0)
            return 1;
    }

    // Windows fixes the kind of link when it is made, and a file link to a directory cannot be
    // entered. The unprivileged flag is added by version because older systems reject a flag they
    // do not know and would fail the whole call.
    DWORD flags = is_dir ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (windows_at_least(10, 0, 15063))
        flags |= SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;

    std::vector<wchar_t> wide;
    CreateSymbolicLinkFn fn = create_symbolic_link();
    // Stands when the function is missing; the branches below replace it with the reason from
    // to_long_path or from Windows itself.
    DWORD err = ERROR_PROC_NOT_FOUND;
    if (fn && to_long_path(path, wide)) {
        if (fn(wide.data(), link_target.data(), flags))
            return 0;
        err = GetLastError();
    } else if (fn) {
        err = GetLastError();
    }
    Log(LOG_SUMMARY) << "Linking " << path << " to " << target << " failed " << hex(err) << endLog;
    return 1;
}

// A plain text comparison: the prefix need not end at a path separator. A string shorter than the
// prefix never matches.
bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// Buffer of FILE_LINK_INFORMATION for the longest NT name.
struct LinkInformation {
    FILE_LINK_INFORMATION info;
    WCHAR room[32767];
};
// One static buffer, too large to put comfortably on the stack, which every make_hardlink call
// fills anew; two calls must therefore not overlap.
LinkInformation link_information;

} // namespace

// For root "C:\kvx" and target "/bin/sh": the drive gives "/mnt/c/", erasing three characters
// leaves "kvx", and the result is "/mnt/c/kvx/bin/sh". The drive letter is lowered because WSL
// mounts drives under lowercase names. For a root written "C:kvx", without a separator, two
// characters are erased instead.
std::string wsl_symlink_text(const std::string &target, const std::string &root_path) {
    if (target.empty() || target[0] != '/')
        return target;
    std::string root = root_path;
    std::string text = "/mnt/";
    if (root.size() >= 2 && root[1] == ':') {
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])));
        text += '/';
        root.erase(0, root.size() >= 3 && (root[2] == '\\' || root[2] == '/') ? 3 : 2);
    }
    for (char &c : root)
        if (c == '\\')
            c = '/';
    return text + root + target;
}

// Tries the form symlink_mode asks for and drops to the cookie file when that returns 1. The
// fallback creates its file with CREATE_NEW, so a failed first attempt must leave nothing at the
// path. An empty target skips the native form, whose code reads the target's first character.
int make_symlink(const std::string &path, const std::string &target) {
    if (symlink_mode == SYMLINK_WSL) {
        if (make_wsl_symlink(path, target) == 0)
            return 0;
    } else if (symlink_mode == SYMLINK_NATIVE && !target.empty()) {
        if (make_native_symlink(path, target) == 0)
            return 0;
    }
    return make_symlink_file(path, target);
}

int make_symlink_file(const std::string &path, const std::string &target) {
    // A longer target cannot be read back by the runtime; cutting it would make a wrong link.
    if (target.size() > MAX_SYMLINK_TARGET) {
        // Refused before the file is created, so there is nothing to remove on this path.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 1;
    }
    std::vector<wchar_t> wide;
    if (!to_long_path(path, wide))
        return 1;
    ModeSecurity security;
    SECURITY_ATTRIBUTES sa = {sizeof sa, process_security.security_for_mode(path.c_str(), 0644, security),
                              FALSE};
    // CREATE_NEW makes an existing file a failure instead of overwriting it. Sharing is 0, so
    // nobody else can read the half-written link while the handle is open.
    HANDLE handle = CreateFileW(wide.data(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 1;
    std::string content(SYMLINK_COOKIE, SYMLINK_COOKIE_LEN);
    content += target;
    content += '\0';
    DWORD written = 0;
    BOOL ok = WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    // Saved at once, since CloseHandle may change the last error. Closing has to come before the
    // cleanup: while this unshared handle is open, unlink_wide could not get DELETE access.
    DWORD err = GetLastError();
    CloseHandle(handle);
    // Without the SYSTEM attribute the runtime sees a plain file, not a link: that is a failure.
    if (!ok || written != content.size() || !set_wide_attributes(wide.data(), FILE_ATTRIBUTE_SYSTEM)) {
        // Picks the error to report: the attribute call's when the write was complete,
        // ERROR_WRITE_FAULT for a short write that claimed success, otherwise WriteFile's own. It
        // is set again after unlink_wide, which may overwrite it.
        if (ok && written == content.size())
            err = GetLastError();
        else if (ok)
            err = ERROR_WRITE_FAULT;
        unlink_wide(wide.data());
        SetLastError(err);
        return 1;
    }
    return 0;
}

int make_wsl_symlink(const std::string &path, const std::string &target) {
    // Returning 1 here makes make_symlink store such a target in the cookie file instead. Relative
    // targets do not match, as both prefixes begin with '/'.
    if (starts_with(target, "/kvxdrive") || starts_with(target, "/proc/kvxdrive")) {
        Log(LOG_SUMMARY) << "Refusing to create WSL symlink to" << target << " as it starts with /kvxdrive"
                         << endLog;
        return 1;
    }
    const std::string text = wsl_symlink_text(target, root_native_path());
    // The twelve bytes are the header built below. The check also keeps the 16-bit data length
    // from overflowing, since at most 16372 bytes of text remain.
    if (text.size() + 12 > MAX_REPARSE_BUFFER) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 1;
    }

    std::vector<wchar_t> wide;
    if (!to_long_path(path, wide))
        return 1;
    ModeSecurity security;
    PSECURITY_DESCRIPTOR sd = process_security.security_for_mode(path.c_str(), 0644, security);
    HANDLE handle = nullptr;
    NTSTATUS status;
    {
        kvx::NtPathName nt_name(wide.data(), sd);
        IO_STATUS_BLOCK io;
        // FILE_CREATE fails on an existing name, so the reparse point is set just on a file made
        // here. DELETE is requested now because the cleanup further down removes the file through
        // this same handle.
        status = NtCreateFile(&handle,
                              SYNCHRONIZE | WRITE_DAC | READ_CONTROL | DELETE | FILE_WRITE_ATTRIBUTES |
                                  FILE_WRITE_EA | FILE_APPEND_DATA | FILE_WRITE_DATA,
                              nt_name.attributes(), &io, nullptr, FILE_ATTRIBUTE_NORMAL, kvx::NT_SHARE_ALL,
                              FILE_CREATE,
                              FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                                  FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
                              nullptr, 0);
    }
    if (!NT_SUCCESS(status)) {
        Log(LOG_SUMMARY) << "NtCreateFile status " << hex(status) << endLog;
        kvx::set_last_error_from_status(status);
        return 1;
    }

    // Reparse tag, data length, reserved, format version 2, then the link text without a NUL.
    std::vector<unsigned char> buffer(12 + text.size());
    const uint32_t tag = REPARSE_TAG_LX_SYMLINK, version = 2;
    // The length counts what follows the first eight bytes: the four version bytes and the text.
    // For "/mnt/c/kvx" (10 bytes) it is 14, and the whole buffer is 22.
    const uint16_t data_length = static_cast<uint16_t>(text.size() + 4), reserved = 0;
    memcpy(&buffer[0], &tag, 4);
    memcpy(&buffer[4], &data_length, 2);
    memcpy(&buffer[6], &reserved, 2);
    memcpy(&buffer[8], &version, 4);
    memcpy(&buffer[12], text.data(), text.size());
    IO_STATUS_BLOCK io;
    // The handle was opened for synchronous I/O, so the call has finished and its status is final
    // when it returns.
    status = NtFsControlFile(handle, nullptr, nullptr, nullptr, &io, SET_REPARSE_POINT, buffer.data(),
                             static_cast<ULONG>(buffer.size()), nullptr, 0);
    if (!NT_SUCCESS(status)) {
        Log(LOG_SUMMARY) << "FSCTL_SET_REPARSE_POINT status " << hex(status) << endLog;
        // The empty file made for the reparse point would block every fallback at this path.
        FILE_DISPOSITION_INFORMATION disposition = {TRUE};
        NtSetInformationFile(handle, &io, &disposition, sizeof disposition, FileDispositionInformation);
        NtClose(handle);
        kvx::set_last_error_from_status(status);
        return 1;
    }
    NtClose(handle);
    return 0;
}

// Opens the existing file and asks NT to give it a second name, which works only within one
// volume. The raw open means that when `existing` is itself a link, the link gets the new name,
// not its target.
int make_hardlink(const std::string &path, const std::string &existing) {
    std::vector<wchar_t> link_path, existing_path;
    if (!to_long_path(path, link_path) || !to_long_path(existing, existing_path))
        return 1;
    HANDLE handle = nullptr;
    NTSTATUS status;
    IO_STATUS_BLOCK io;
    {
        kvx::NtPathName nt_name(existing_path.data(), nullptr);
        status =
            NtOpenFile(&handle, READ_CONTROL, nt_name.attributes(), &io, kvx::NT_SHARE_ALL, kvx::NT_OPEN_RAW);
    }
    if (!NT_SUCCESS(status)) {
        kvx::set_last_error_from_status(status);
        return 1;
    }
    const size_t length = wcslen(link_path.data());
    // Guards the memcpy into the static buffer. The name is stored without a NUL; FileNameLength,
    // in bytes, marks its end.
    if (length > sizeof link_information.room / sizeof(WCHAR)) {
        NtClose(handle);
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 1;
    }
    FILE_LINK_INFORMATION &info = link_information.info;
    info.ReplaceIfExists = TRUE;
    info.RootDirectory = nullptr;
    info.FileNameLength = static_cast<ULONG>(length * sizeof(WCHAR));
    memcpy(info.FileName, link_path.data(), length * sizeof(WCHAR));
    info.FileName[1] = L'?';
    status = NtSetInformationFile(handle, &io, &info, sizeof link_information, FileLinkInformation);
    NtClose(handle);
    if (!NT_SUCCESS(status)) {
        kvx::set_last_error_from_status(status);
        return 1;
    }
    return 0;
}

// shell_link is one shared object, so path, arguments and icon are set on every call, even when
// empty; otherwise values from the previous shortcut would stay. QueryInterface adds a reference
// that Release gives back, leaving shell_link itself alive.
void make_link_2(const std::string &target, const std::string &arguments, const std::string &icon,
                 const std::string &link_file) {
    if (!shell_link)
        return;
    IPersistFile *file = nullptr;
    if (FAILED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))))
        return;
    shell_link->SetPath(utf8_to_wide(target).c_str());
    shell_link->SetArguments(utf8_to_wide(arguments).c_str());
    shell_link->SetIconLocation(utf8_to_wide(icon).c_str(), 0);
    file->Save(utf8_to_wide(link_file).c_str(), TRUE);
    file->Release();
}
