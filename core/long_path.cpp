// Long wide paths and the NT-level file operations on them.
#include "core/long_path.h"

#include "core/handle.h"
#include "core/nt.h"
#include "core/security.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace {

// Decodes one UTF-8 character at s (NUL-terminated); returns its length, 0 on an invalid or
// incomplete sequence. Overlong forms and surrogate code points are invalid.
size_t decode_utf8(const unsigned char *s, uint32_t &cp) {
    // The lead byte gives the length and the smallest code point that length may hold. E2 82 AC
    // starts with 2, becomes 0x82, then 0x20AC, which passes the minimum of 0x800. C0 80 would
    // decode to 0, below 0x80, and is refused.
    unsigned char c = s[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len;
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // A stray continuation byte (80 to BF) or a lead byte of F8 and above.
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0; // also stops at the terminating NUL
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Codes 1-31 and " * : < > ? | go to U+F000 + code, '/' to '\', everything else stays.
wchar_t map_reserved(uint32_t c) {
    // ':' (0x3A) becomes U+F03A, for example. Code 0 is left alone, so a terminator passes through
    // unchanged. A backslash also stays and therefore acts as a separator.
    if ((c >= 1 && c <= 31) || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' ||
        c == '|')
        return static_cast<wchar_t>(0xF000 + c);
    if (c == '/')
        return L'\\';
    return static_cast<wchar_t>(c);
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Writes a code point as one or two UTF-16 units; false when they do not fit.
bool put_code_point(wchar_t *dst, size_t &o, size_t capacity, uint32_t cp) {
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits (0x3D) give D83D and its lower ten
    // (0x200) give DE00. The room for both units is checked first, so half a pair is never
    // written. The subtraction needs o to be at most capacity.
    if (cp >= 0x10000) {
        if (capacity - o < 2)
            return false;
        cp -= 0x10000;
        dst[o++] = static_cast<wchar_t>(0xD800 + (cp >> 10));
        dst[o++] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        return true;
    }
    if (capacity - o < 1)
        return false;
    dst[o++] = static_cast<wchar_t>(cp);
    return true;
}

// Whatever is not listed, such as a sharing violation, becomes EACCES. The name collision of an
// exclusive create is handled by open_wide_file_posix before it calls this.
int errno_from_status(NTSTATUS status) {
    switch (static_cast<uint32_t>(status)) {
    case kvx::NT_STATUS_NO_SUCH_FILE:
    case kvx::NT_STATUS_OBJECT_NAME_NOT_FOUND:
    case kvx::NT_STATUS_OBJECT_PATH_NOT_FOUND:
        return ENOENT;
    case kvx::NT_STATUS_OBJECT_NAME_INVALID:
        return EINVAL;
    default:
        return EACCES;
    }
}

// Opens the path with raw options (reparse point itself, backup intent) for one information
// call; null with the last error set on failure.
HANDLE open_for_information(wchar_t *path, ACCESS_MASK access, ULONG extra_options) {
    // The caller owns the returned handle and closes it with NtClose, here through UniqueHandle.
    // Because the reparse point itself is opened, the attribute, rename and delete functions below
    // act on a link and not on its target.
    HANDLE h = nullptr;
    IO_STATUS_BLOCK io;
    NTSTATUS st;
    {
        kvx::NtPathName name(path);
        st = NtOpenFile(&h, access, name.attributes(), &io, kvx::NT_SHARE_ALL,
                        kvx::NT_OPEN_RAW | extra_options);
    }
    if (!NT_SUCCESS(st)) {
        kvx::set_last_error_from_status(st);
        return nullptr;
    }
    return h;
}

} // namespace

// Runs by length, so a NUL inside the string is converted like any other character. On false,
// `out` still holds what was converted before the bad sequence. Reserved characters are not mapped
// here.
bool utf8_to_wide(const std::string &in, std::wstring &out) {
    out.clear();
    out.reserve(in.size());
    const unsigned char *s = reinterpret_cast<const unsigned char *>(in.c_str());
    const unsigned char *end = s + in.size();
    while (s < end) {
        uint32_t cp;
        size_t len = decode_utf8(s, cp);
        if (len == 0 || s + len > end)
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        s += len;
    }
    return true;
}

// Never fails: a surrogate without its partner becomes U+FFFD (EF BF BD), so such a name does not
// convert back to the original.
std::string wide_to_utf8(const wchar_t *in, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t cp = static_cast<uint16_t>(in[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // Reverses the split into a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra ++i skips the second unit.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(in[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string wide_to_utf8(const std::wstring &in) {
    return wide_to_utf8(in.c_str(), in.size());
}

// Converts in one pass, keeping `o` as the output length and reading back dst[o - 1] to know
// whether a path component is starting; the prefix guarantees there is something to read. Expects
// a full path with a drive or a server, as the current directory is not consulted. Returns -1 on
// invalid UTF-8 or too little room, and dst may then lack its NUL.
int make_long_wide_path(wchar_t *dst, const char *source, size_t capacity) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(source);
    size_t o = 0;
    for (const wchar_t *p = L"\\\\?\\"; *p; ++p) {
        if (o == capacity)
            return -1;
        dst[o++] = *p;
    }
    // Output position where mapping starts and below which ".." never cuts: after the drive
    // letter and colon, or right after "UNC".
    size_t unmapped = 0; // converted characters still to copy without mapping
    if (s[0] == '\\' && s[1] == '\\' && s[2] == '?' && s[3] == '\\') {
        // Already long: "\\?\UNC\..." is not a path that begins with two separators.
        s += 4;
        // Two characters pass untouched: the drive letter and its colon, which mapping would turn
        // into U+F03A, or the first two letters of "UNC".
        unmapped = 2;
    } else if (is_separator(static_cast<char>(s[0])) && is_separator(static_cast<char>(s[1]))) {
        for (const wchar_t *p = L"UNC"; *p; ++p) {
            if (o == capacity)
                return -1;
            dst[o++] = *p;
        }
        // "//srv/share" has "\\?\UNC" written already, so reading goes on at "/srv/share" and the
        // result is "\\?\UNC\srv\share".
        ++s; // the second separator becomes the one after "UNC"
    } else {
        unmapped = 2;
    }
    const size_t start = o;
    const size_t boundary = start + unmapped;

    for (;;) {
        if (*s == '\0') {
            // Drops one trailing separator, so "C:\a\" and "C:\a" give the same text. Runs of
            // separators were already reduced to one, so one step back is enough.
            if (o > start && dst[o - 1] == L'\\')
                --o;
            if (o == capacity)
                return -1;
            dst[o] = L'\0';
            return 0;
        }
        if (o == capacity)
            return -1;
        uint32_t cp;
        size_t len = decode_utf8(s, cp);
        if (len == 0)
            return -1;
        // Read before the countdown, so the flag belongs to the current character. Further on, a
        // colon is mapped: in "C:\a:b" the second one becomes U+F03A, where a real colon would
        // make NTFS open a stream of "a".
        bool protect = unmapped > 0;
        if (unmapped > 0)
            --unmapped;
        if (!protect && cp <= 127)
            cp = map_reserved(cp);
        // Collapses repeated separators, as "\\?\" turns off the normalization Windows would
        // otherwise do. It has to follow the mapping, so that '/' is recognized too.
        if (cp == '\\' && dst[o - 1] == L'\\') {
            s += len;
            continue;
        }
        if (cp == '.' && dst[o - 1] == L'\\' && !protect) {
            // A '.' at the start of a component is special just when the next characters complete
            // "." or "..". Names such as ".profile" or "..x" fall through and are copied.
            const char next = static_cast<char>(s[1]);
            if (next == '\0') {
                s += 1;
                continue;
            }
            if (is_separator(next)) {
                // Skips the separator as well, because the output already ends with one:
                // "C:\a\.\b" becomes "\\?\C:\a\b".
                s += 2;
                continue;
            }
            if (next == '.' && is_separator(static_cast<char>(s[2]))) {
                s += 3;
                // Output ends "...\name\"; cut back to just after the '\' before "name",
                // never below the boundary. A ".." right at the root ("C:\..") is dropped.
                if (o - boundary > 2) {
                    // For "C:\a\b\..\c" the output is "\\?\C:\a\b\" with o = 11 and boundary = 6.
                    // k starts at 9, where dst[8] is already '\', so o becomes 9 and "c" follows
                    // "\\?\C:\a\". At "\\?\C:\" the difference is 1 and nothing is cut.
                    size_t k = o - 2;
                    while (k > boundary && dst[k - 1] != L'\\')
                        --k;
                    o = k;
                }
                continue;
            }
        }
        if (!put_code_point(dst, o, capacity, cp))
            return -1;
        s += len;
    }
}

bool to_long_path(const std::string &path, std::vector<wchar_t> &wide) {
    // Eight extra units cover the longest additions: four for "\\?\", three for "UNC" and one for
    // the NUL. The rest fits because UTF-16 never needs more units than UTF-8 has bytes.
    wide.assign(path.size() + 8, L'\0');
    if (make_long_wide_path(wide.data(), path.c_str(), wide.size()) != 0) {
        // make_long_wide_path sets no error itself, so callers that report GetLastError depend on
        // this.
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// Converts and maps without adding a prefix, resolving dots or collapsing separators, which is
// what the text of a relative link needs. `count` must include room for the NUL; the source's byte
// length plus one is enough.
int map_reserved_chars_wide(wchar_t *dst, const char *source, size_t count) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(source);
    size_t o = 0;
    while (o < count) {
        uint32_t cp;
        // The NUL is treated as a character of length 1, so it is written by the same code as the
        // others and then ends the loop.
        size_t len = *s ? decode_utf8(s, cp) : (cp = 0, 1);
        if (len == 0)
            return -1;
        if (cp <= 127)
            cp = map_reserved(cp);
        if (!put_code_point(dst, o, count, cp))
            return -1;
        if (cp == 0)
            break;
        s += len;
    }
    return 0;
}

std::string to_backslashes(const std::string &text) {
    std::string out(text);
    for (char &c : out)
        if (c == '/')
            c = '\\';
    return out;
}

// Failure is kept in ok_ and the buffer becomes an empty string. Unlike to_long_path this does not
// set the last error, so callers test the object and choose their own error.
LongWidePath::LongWidePath(const std::string &path) {
    size_t capacity = path.size() + 8;
    buffer_.reset(new wchar_t[capacity]);
    ok_ = make_long_wide_path(buffer_.get(), path.c_str(), capacity) == 0;
    if (!ok_)
        buffer_[0] = L'\0';
}

// INVALID_ATTRIBUTES means the path could not be opened or queried, with the reason in the last
// error. For a link these are the link's own attributes, so a dangling one still gives an answer.
uint32_t get_wide_attributes(wchar_t *path) {
    kvx::UniqueHandle<kvx::NtHandleTraits> h(
        open_for_information(path, READ_CONTROL | FILE_READ_ATTRIBUTES, 0));
    if (!h)
        return INVALID_ATTRIBUTES;
    FILE_BASIC_INFORMATION info;
    IO_STATUS_BLOCK io;
    NTSTATUS st = NtQueryInformationFile(h.get(), &io, &info, sizeof info, FileBasicInformation);
    if (!NT_SUCCESS(st)) {
        kvx::set_last_error_from_status(st);
        return INVALID_ATTRIBUTES;
    }
    return info.FileAttributes;
}

int set_wide_attributes(wchar_t *path, uint32_t attributes) {
    kvx::UniqueHandle<kvx::NtHandleTraits> h(
        open_for_information(path, READ_CONTROL | FILE_WRITE_ATTRIBUTES, 0));
    if (!h)
        return 0;
    // Zeroed times tell NT to leave the file's times as they are. Attributes of 0 would likewise
    // mean "no change", so a request to clear them all is sent as ATTRIBUTE_NORMAL. The value
    // replaces the old attributes and is not added to them.
    FILE_BASIC_INFORMATION info = {};
    info.FileAttributes = attributes ? attributes : ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK io;
    NTSTATUS st = NtSetInformationFile(h.get(), &io, &info, sizeof info, FileBasicInformation);
    if (!NT_SUCCESS(st)) {
        kvx::set_last_error_from_status(st);
        return 0;
    }
    return 1;
}

int rename_wide(wchar_t *path, wchar_t *new_path) {
    kvx::UniqueHandle<kvx::NtHandleTraits> h(open_for_information(path, DELETE | READ_CONTROL, 0));
    if (!h)
        return 0;
    size_t chars = wcslen(new_path);
    // The structure ends in a name of variable length, so the size is its offset plus the name.
    // The one extra unit allocated stays zero as a terminator and is not counted in the size given
    // to NT.
    size_t bytes = offsetof(FILE_RENAME_INFORMATION, FileName) + chars * sizeof(wchar_t);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes + sizeof(wchar_t)]());
    auto *info = reinterpret_cast<FILE_RENAME_INFORMATION *>(buffer.get());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<ULONG>(chars * sizeof(wchar_t));
    std::memcpy(info->FileName, new_path, chars * sizeof(wchar_t));
    if (chars > 3 && info->FileName[0] == L'\\' && info->FileName[1] == L'\\' && info->FileName[2] == L'?')
        info->FileName[1] = L'?';
    IO_STATUS_BLOCK io;
    NTSTATUS st = NtSetInformationFile(h.get(), &io, info, static_cast<ULONG>(bytes), FileRenameInformation);
    if (!NT_SUCCESS(st)) {
        kvx::set_last_error_from_status(st);
        return 0;
    }
    return 1;
}

int delete_wide_path(wchar_t *path, uint32_t create_options) {
    kvx::UniqueHandle<kvx::NtHandleTraits> h(
        open_for_information(path, DELETE | READ_CONTROL, create_options));
    if (!h)
        return 0;
    FILE_DISPOSITION_INFORMATION info;
    // This only marks the file. The name goes away once the last handle to it is closed, so the
    // file may outlive this call while another program holds it open.
    info.DoDeleteFile = TRUE;
    IO_STATUS_BLOCK io;
    NTSTATUS st = NtSetInformationFile(h.get(), &io, &info, sizeof info, FileDispositionInformation);
    if (!NT_SUCCESS(st)) {
        kvx::set_last_error_from_status(st);
        return 0;
    }
    return 1;
}

int unlink_wide(wchar_t *path) {
    return delete_wide_path(path, DELETE_NON_DIRECTORY_ONLY);
}

int rmdir_wide(wchar_t *path) {
    return delete_wide_path(path, DELETE_DIRECTORY_ONLY);
}

// Opens through NtCreateFile so that a security descriptor can be given at creation, then wraps
// the handle in a C runtime descriptor and a FILE. Null with errno set when the mode is invalid or
// the open fails.
FILE *open_wide_file_posix(wchar_t *path, const char *mode, unsigned permissions) {
    ACCESS_MASK access;
    ULONG disposition;
    int flags = 0;
    switch (mode[0]) {
    case 'r':
        access = GENERIC_READ | READ_CONTROL;
        disposition = FILE_OPEN;
        flags = _O_RDONLY;
        break;
    case 'w':
        access = GENERIC_WRITE | READ_CONTROL;
        // An existing file is emptied and a missing one is made, as fopen's "w" does. 'a' uses
        // FILE_OPEN_IF to keep the content.
        disposition = FILE_OVERWRITE_IF;
        break;
    case 'a':
        access = GENERIC_WRITE | READ_CONTROL;
        disposition = FILE_OPEN_IF;
        flags = _O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    for (const char *m = mode + 1; *m; ++m) {
        switch (*m) {
        case 'b':
            flags |= _O_BINARY;
            break;
        case 't':
            flags |= _O_TEXT;
            break;
        case '+':
            access = GENERIC_READ | GENERIC_WRITE | READ_CONTROL;
            flags &= ~_O_RDONLY;
            break;
        case 'x':
            // C11's exclusive creation: an existing file is not opened (errno EEXIST).
            if (mode[0] != 'w') {
                errno = EINVAL;
                return nullptr;
            }
            disposition = FILE_CREATE;
            break;
        default:
            errno = EINVAL;
            return nullptr;
        }
    }
    ModeSecurity security;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The descriptor matters just for a file that gets created, so reading skips it, and so do
    // permissions whose low 16 bits are 0.
    if (mode[0] != 'r' && (permissions & 0xFFFF) != 0) {
        std::string name = wide_to_utf8(path, wcslen(path));
        sd = process_security.security_for_mode(name.c_str(), permissions & 0xFFFF, security);
    }
    HANDLE h = nullptr;
    IO_STATUS_BLOCK io;
    NTSTATUS st;
    {
        kvx::NtPathName name(path, sd);
        // SYNCHRONIZE and the synchronous option belong together: NT refuses the option without
        // that access, and the C runtime expects its reads and writes to finish before they
        // return.
        st = NtCreateFile(&h, access | SYNCHRONIZE, name.attributes(), &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                          kvx::NT_SHARE_ALL, disposition, FILE_SYNCHRONOUS_IO_NONALERT | kvx::NT_OPEN_RAW,
                          nullptr, 0);
    }
    if (!NT_SUCCESS(st)) {
        errno = static_cast<uint32_t>(st) == kvx::NT_STATUS_OBJECT_NAME_COLLISION ? EEXIST : errno_from_status(st);
        return nullptr;
    }
    // On success the descriptor owns the handle. That is why NtClose is right only in the failure
    // branch here, while a failed _fdopen further down must use _close, which closes both.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        NtClose(h);
        return nullptr;
    }
    // The C runtime knows no 'x'; the file is already made.
    std::string crt_mode;
    for (const char *m = mode; *m; ++m)
        if (*m != 'x')
            crt_mode += *m;
    FILE *f = _fdopen(fd, crt_mode.c_str());
    if (!f) {
        // _close may change errno, and the caller should see why _fdopen failed.
        int err = errno;
        _close(fd);
        errno = err;
    }
    return f;
}

FILE *open_file_posix(const std::string &path, const char *mode, unsigned permissions) {
    LongWidePath wide(path);
    if (!wide) {
        errno = EINVAL;
        return nullptr;
    }
    return open_wide_file_posix(wide.get(), mode, permissions);
}

// Turns the 1 or 0 of delete_wide_path into the POSIX 0 or -1. errno is not set here, unlike in
// open_file_posix.
int unlink_posix(const std::string &path) {
    LongWidePath wide(path);
    if (!wide)
        return -1;
    return delete_wide_path(wide.get(), DELETE_ANY) ? 0 : -1;
}

// An existing file at new_path is replaced, since rename_wide asks for that. Both paths are
// converted before anything is touched, so a bad name on either side changes nothing.
int rename_posix(const std::string &path, const std::string &new_path) {
    LongWidePath from(path);
    LongWidePath to(new_path);
    if (!from || !to)
        return -1;
    return rename_wide(from.get(), to.get()) ? 0 : -1;
}

int exists_posix(const char *path, int mode) {
    if (!path)
        return -1;
    LongWidePath wide(path);
    if (!wide)
        return -1;
    // A missing file is an ordinary answer here, so the last error is put back and a probe does
    // not hide an earlier failure the caller has yet to report.
    DWORD saved = GetLastError();
    uint32_t attributes = get_wide_attributes(wide.get());
    SetLastError(saved);
    return attributes == INVALID_ATTRIBUTES ? -1 : 0;
}
