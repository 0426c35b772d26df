// The check of the directories on the way to a member before it is written.
#include "core/link_guard.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/win.h"

#include <vector>

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool same_ignoring_case(const std::string &a, const std::string &b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (is_separator(x) && is_separator(y))
            continue;
        if (x != y)
            return false;
    }
    return true;
}

// Length of the native path of the mount that holds `native_path` (the longest whose native
// path starts it at a separator), 0 when none does.
size_t mount_base_length(const std::string &native_path) {
    size_t best = 0;
    for (size_t i = 0; i < mount_count(); ++i) {
        const std::string &base = mount_entry(i).native;
        size_t n = base.size();
        while (n > 0 && is_separator(base[n - 1]))
            --n;
        if (n == 0 || n <= best || native_path.size() < n)
            continue;
        if (!same_ignoring_case(native_path, base, n))
            continue;
        if (native_path.size() == n || is_separator(native_path[n]))
            best = n;
    }
    return best;
}

// "\\?\UNC\server\share" and "\\?\C:" as the text after the prefix, so both forms compare.
const wchar_t *without_long_prefix(const std::wstring &path) {
    const wchar_t *p = path.c_str();
    if (wcsncmp(p, L"\\\\?\\UNC\\", 8) == 0)
        return p + 8;
    if (wcsncmp(p, L"\\\\?\\", 4) == 0 || wcsncmp(p, L"\\??\\", 4) == 0)
        return p + 4;
    if (wcsncmp(p, L"\\\\", 2) == 0)
        return p + 2;
    return p;
}

} // namespace

bool long_path_within(const std::wstring &inner, const std::wstring &outer) {
    std::wstring a = without_long_prefix(inner), b = without_long_prefix(outer);
    while (!b.empty() && b.back() == L'\\')
        b.pop_back();
    if (b.empty() || a.size() < b.size())
        return false;
    if (CompareStringOrdinal(a.c_str(), int(b.size()), b.c_str(), int(b.size()), TRUE) != CSTR_EQUAL)
        return false;
    return a.size() == b.size() || a[b.size()] == L'\\';
}

bool same_native_path(const std::wstring &a, const std::wstring &b) {
    std::wstring x = without_long_prefix(a), y = without_long_prefix(b);
    return x.size() == y.size() &&
           CompareStringOrdinal(x.c_str(), int(x.size()), y.c_str(), int(y.size()), TRUE) == CSTR_EQUAL;
}

bool final_native_path(const std::string &native_path, std::wstring &final_path) {
    std::vector<wchar_t> wide;
    if (!to_long_path(native_path, wide))
        return false;
    // Without FILE_FLAG_OPEN_REPARSE_POINT: every link on the way is followed.
    kvx::FileHandle h(CreateFileW(wide.data(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h)
        return false;
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), DWORD(buffer.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return false;
        if (n < buffer.size()) {
            final_path.assign(buffer.data(), n);
            return true;
        }
        buffer.resize(n + 1);
    }
}

bool LinkGuard::parent_known(const std::string &native_path) const {
    size_t cut = native_path.find_last_of("/\\");
    return cut != std::string::npos && verified_.count(native_path.substr(0, cut)) != 0;
}

bool LinkGuard::inside_installation(const std::wstring &final_path) {
    if (!mounts_known_) {
        mounts_known_ = true;
        for (size_t m = 0; m < mount_count(); ++m) {
            std::wstring mount_final;
            if (final_native_path(mount_entry(m).native, mount_final))
                mount_finals_.push_back(mount_final);
        }
    }
    for (const std::wstring &mount_final : mount_finals_)
        if (long_path_within(final_path, mount_final))
            return true;
    return false;
}

void LinkGuard::parents_made(const std::string &native_path) {
    size_t base = mount_base_length(native_path);
    if (base == 0)
        return;
    for (size_t i = base + 1; i < native_path.size(); ++i)
        if (is_separator(native_path[i]))
            verified_.insert(native_path.substr(0, i));
}

bool LinkGuard::path_is_safe(const std::string &native_path, std::string &offending) {
    size_t base = mount_base_length(native_path);
    if (base == 0) {
        // Not below any mount: nothing the installation owns, so nothing is written there.
        offending = native_path;
        return false;
    }
    for (size_t i = base + 1; i < native_path.size(); ++i) {
        if (!is_separator(native_path[i]))
            continue;
        std::string directory = native_path.substr(0, i);
        if (verified_.count(directory))
            continue;
        std::vector<wchar_t> wide;
        if (!to_long_path(directory, wide)) {
            offending = directory;
            return false;
        }
        // The attributes of the name itself: links, junctions and mount points show as
        // reparse points here.
        DWORD attributes = GetFileAttributesW(wide.data());
        // Missing: it and everything below it are made as real directories.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return true;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // Writing through it is fine only while it leads into the installation.
            std::wstring target;
            if (!final_native_path(directory, target)) {
                Log(LOG_DETAIL) << "link " << directory << " leads nowhere that can be checked" << endLog;
                offending = directory;
                return false;
            }
            if (!inside_installation(target)) {
                Log(LOG_DETAIL) << "link " << directory << " leads to " << wide_to_utf8(target)
                                << ", outside the installation" << endLog;
                offending = directory;
                return false;
            }
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // A file in the way is replaced by a directory when the path is made.
            return true;
        }
        verified_.insert(directory);
    }
    return true;
}
