// Native paths as the file system sees them: every path handed to a file API is first turned
// into a long wide path ("\\?\C:\dir\file" or "\\?\UNC\server\share\file") with the characters
// Windows forbids in names moved to U+F000 plus their code, so POSIX names such as "a:b" survive.
// The NT-level operations on such paths live here too.
//
// Text encoding of native paths: the program holds every path as UTF-8, whatever its source
// (archive members, indexes, file lists, the registry, the command line). It becomes UTF-16
// here and only here, as UTF-8, so a file named in an archive is created with that very name.
// The ANSI code page is used only where a Windows "A" call is made on purpose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// --- text encoding of native paths.

// A UTF-8 path to UTF-16; false (and `out` unspecified) on an invalid sequence.
bool utf8_to_wide(const std::string &in, std::wstring &out);
// A UTF-16 path back to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8(const wchar_t *in, size_t length);
std::string wide_to_utf8(const std::wstring &in);

// --- conversions.

// Converts the UTF-8 path `source` into `destination` (capacity wide characters, prefix
// included). Runs of separators fold, "." components go, ".." removes the component before it
// (never the drive or the UNC prefix), a trailing separator is dropped. A path already in
// "\\?\" form keeps its prefix and is not taken for a UNC path; its rest gets the drive rules.
// Returns 0, or -1 when the capacity runs out or the source is not valid UTF-8 (the buffer is
// then incomplete). A capacity of strlen(source) + 8 always suffices.
int make_long_wide_path(wchar_t *destination, const char *source, size_t capacity);
// The long wide form of `path` in `wide`, sized to fit; false with the last Windows error set
// to ERROR_INVALID_NAME when the path cannot be converted.
bool to_long_path(const std::string &path, std::vector<wchar_t> &wide);
// Converts at most `count` characters of `source` (UTF-8), mapping every character up to 127
// through the reserved-character map ('/' becomes '\'), stopping after the NUL; no prefix, no
// folding. 0, or -1 on an invalid sequence. For the target text of native symbolic links.
int map_reserved_chars_wide(wchar_t *destination, const char *source, size_t count);
// A copy with every '/' replaced by '\'.
std::string to_backslashes(const std::string &text);

// A long wide path built from a UTF-8 path, in a writable buffer of its own (the NT operations
// below change it for the time of a call). Empty (false) when the path cannot be converted.
class LongWidePath {
public:
    explicit LongWidePath(const std::string &path);
    explicit operator bool() const { return ok_; }
    wchar_t *get() { return buffer_.get(); }
    const wchar_t *get() const { return buffer_.get(); }

private:
    std::unique_ptr<wchar_t[]> buffer_;
    bool ok_ = false;
};

// --- operations on a long wide path. On failure each sets the thread's last Windows error to
// the NT status translated by RtlNtStatusToDosError; nothing is logged. The buffer is changed
// while the call runs and restored before it returns.

constexpr uint32_t INVALID_ATTRIBUTES = 0xFFFFFFFFu;
enum : uint32_t {
    ATTRIBUTE_READONLY = 0x1,
    ATTRIBUTE_DIRECTORY = 0x10,
    ATTRIBUTE_DEVICE = 0x40,
    ATTRIBUTE_NORMAL = 0x80,
    ATTRIBUTE_REPARSE_POINT = 0x400,
};
// Open options of delete_wide_path.
enum : uint32_t { DELETE_ANY = 0, DELETE_DIRECTORY_ONLY = 0x1, DELETE_NON_DIRECTORY_ONLY = 0x40 };

// The file attributes, or INVALID_ATTRIBUTES on failure. Reparse points are not followed.
uint32_t get_wide_attributes(wchar_t *path);
// Sets the attributes (0 means ATTRIBUTE_NORMAL), times unchanged. 1 success, 0 failure.
int set_wide_attributes(wchar_t *path, uint32_t attributes);
// Renames, replacing an existing target. 1 / 0.
int rename_wide(wchar_t *path, wchar_t *new_path);
// Deletes; `create_options` chooses what may be deleted (a directory must be empty). 1 / 0.
int delete_wide_path(wchar_t *path, uint32_t create_options);
int unlink_wide(wchar_t *path);
int rmdir_wide(wchar_t *path);
// Opens or creates a file: mode "r", "w" or "a" followed by any of "b", "t", "+", and for "w"
// also "x" (only a new file is made; an existing one fails with errno 17). A created
// file gets the ACL of the POSIX `permissions` (low 16 bits, none when 0; never for "r").
// A C-library stream, or null with errno 2 (missing), 17 (exists, "x"), 22 (invalid name or
// mode) or 13 (other).
FILE *open_wide_file_posix(wchar_t *path, const char *mode, unsigned permissions);

// --- the same on UTF-8 paths; an unconvertible path fails as stated.

// FILE stream, or null (errno 22 for an unconvertible path).
FILE *open_file_posix(const std::string &path, const char *mode, unsigned permissions);
// Deletes a file or an empty directory; 0 or -1.
int unlink_posix(const std::string &path);
// 0 or -1.
int rename_posix(const std::string &path, const std::string &new_path);
// 0 when the attributes of the path can be read, -1 otherwise; `mode` is ignored and errno is
// left alone.
int exists_posix(const char *path, int mode);
