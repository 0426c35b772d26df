// The process-wide mount table, the installation root and its record in the registry.
#include "core/mount.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/msgbox.h"
#include "core/platform.h"
#include "core/state.h"
#include "resource.h"

#include <cctype>
#include <vector>

namespace {

// Once a load has finished, the first row is the root "/", and functions that call table.front()
// rely on that. Rows keep the order in which they were added, and no two rows from fstab share a
// POSIX path.
std::vector<MountEntry> table;
bool have_root = false;
// Set when fstab supplies its own row for the path, so that add_default_mounts leaves out the
// built-in one. A new load clears both flags.
bool have_usr_bin = false;
bool have_usr_lib = false;
std::string registry_vendor = "Korvex";

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Invalid UTF-8 gives an empty string, which callers cannot tell from empty input; full_path_of
// treats both as failure.
std::wstring to_wide(const std::string &s) {
    std::wstring w;
    if (!utf8_to_wide(s, w))
        w.clear();
    return w;
}

// Returns false once the table holds MAX_MOUNTS rows, leaving it unchanged. It does not look for
// duplicates; parse_fstab_line does that before calling.
bool add_row(const std::string &native, const std::string &posix) {
    if (table.size() >= MAX_MOUNTS)
        return false;
    table.push_back({native, posix});
    return true;
}

// Must run after the root row exists and after fstab is read, because it uses the final root and
// the two flags.
void add_default_mounts() {
    // A copy, not a reference: add_row may reallocate the table, and a reference into its first
    // row would then dangle before the second use.
    const std::string root = table.front().native;
    if (!have_usr_bin)
        add_row(root + "\\bin", "/usr/bin");
    if (!have_usr_lib)
        add_row(root + "\\lib", "/usr/lib");
}

void read_fstab() {
    LongWidePath path(table.front().native + "\\etc\\fstab");
    if (!path)
        return;
    kvx::FileHandle h(CreateFileW(path.get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h)
        return;
    // Lines are read through a buffer of this size; a line that does not fit ends the reading.
    const size_t buffer_size = 65534;
    std::vector<char> buffer(buffer_size);
    size_t held = 0;
    for (;;) {
        DWORD got = 0;
        // A read error counts as end of file, so the lines already held are still parsed.
        if (!ReadFile(h.get(), buffer.data() + held, static_cast<DWORD>(buffer_size - held), &got, nullptr))
            got = 0;
        bool at_end = got == 0;
        held += got;
        size_t line_start = 0;
        for (size_t i = 0; i < held; ++i) {
            if (buffer[i] != '\n')
                continue;
            size_t end = i;
            if (end > line_start && buffer[end - 1] == '\r')
                --end;
            parse_fstab_line(std::string(buffer.data() + line_start, end - line_start));
            line_start = i + 1;
        }
        if (at_end) {
            // The last line may lack a newline; it is still held here and gets parsed before the
            // return.
            if (line_start < held)
                parse_fstab_line(std::string(buffer.data() + line_start, held - line_start));
            return;
        }
        // Going on with a full buffer would request zero bytes, which looks like end of file, and
        // the cut-off line would be parsed as if complete.
        if (line_start == 0 && held == buffer_size)
            return; // one line longer than the buffer
        // Moves the unfinished last line to the front, so that the next read appends its remainder
        // directly after it.
        std::copy(buffer.begin() + line_start, buffer.begin() + held, buffer.begin());
        held -= line_start;
    }
}

// Fields are split at blanks, so a blank inside a path is written as \040: "My\040Files" becomes
// "My Files". Other escapes pass through unchanged.
std::string unescape_blanks(const std::string &field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field.compare(i, 4, "\\040") == 0) {
            out.push_back(' ');
            // Skips three of the four escape characters; the loop's own increment skips the
            // fourth.
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Resolves "." and ".." (clamped at "/") and treats '\' as a separator, so that a POSIX path
// from an archive member, a hard-link target or an index stays inside its mount. A trailing
// separator is kept.
std::string resolve_posix(const std::string &p) {
    // Holds the components kept so far, with ".." popping the last one. For "/usr/../../bin/" the
    // second ".." finds the list empty and is ignored, giving "/bin/".
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && is_separator(p[i]))
            ++i;
        size_t j = i;
        while (j < p.size() && !is_separator(p[j]))
            ++j;
        std::string part = p.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string &part : parts)
        out += "/" + part;
    if (out.empty())
        return "/";
    if (is_separator(p.back()))
        out += "/";
    return out;
}

// Both strings must hold at least n bytes, which the caller checks. The casts matter because
// toupper is undefined for negative char values.
bool equal_ignoring_case(const std::string &a, const std::string &b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// For an x86 target the 32-bit registry view is named explicitly, so reads and writes reach the
// same keys even from a 64-bit process.
REGSAM registry_access() {
    return KEY_ALL_ACCESS | (target_machine == MACHINE_X86 ? KEY_WOW64_32KEY : 0);
}

std::string key_name(bool architecture_key) {
    std::string name = "Software\\" + registry_vendor + "\\setup";
    if (architecture_key)
        name += "\\" + machine_name(target_machine);
    return name;
}

std::string default_root() {
    wchar_t windows[MAX_PATH] = L"C:";
    UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "GetSystemWindowsDirectoryW() failed: " << err << endLog;
        wcscpy(windows, L"C:");
    }
    // Keeps just the drive, the first two characters: "C:\Windows" gives "C:", to which the
    // directory name is appended.
    std::string root = wide_to_utf8(windows, 2);
    if (target_machine == MACHINE_AMD64)
        root += "\\korvex64";
    else if (target_machine == native_machine())
        root += "\\korvex";
    else if (target_machine == MACHINE_X86)
        root += native_machine() == MACHINE_AMD64 ? "\\korvex" : "\\korvex32";
    else
        root += "\\korvex_" + machine_name(target_machine);
    return root;
}

bool full_path_of(const std::string &root, std::string &full) {
    std::wstring wide = to_wide(root);
    if (wide.empty())
        return false;
    // With no buffer the call returns the size needed including the NUL; the second call returns
    // the length without it. A larger second result means the path grew in between, and the
    // conversion fails.
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return false;
    std::vector<wchar_t> buffer(n + 1);
    DWORD m = GetFullPathNameW(wide.c_str(), n + 1, buffer.data(), nullptr);
    if (m == 0 || m > n)
        return false;
    full = wide_to_utf8(buffer.data(), m);
    return true;
}

// Creates (or opens) the key and writes the value in one hive; the Windows error of the
// failing call, 0 on success. `which` names the call that failed.
LONG write_root(HKEY hive, const std::wstring &key, const std::wstring &value, const char *&which) {
    kvx::RegKey k;
    LONG err = RegCreateKeyExW(hive, key.c_str(), 0, const_cast<wchar_t *>(L"Korvex"), 0, registry_access(),
                               nullptr, k.put(), nullptr);
    if (err != ERROR_SUCCESS) {
        which = "key";
        return err;
    }
    // The registry counts bytes, not characters, and a REG_SZ size includes the terminating NUL,
    // hence the + 1.
    err = RegSetValueExW(k.get(), L"rootdir", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (err != ERROR_SUCCESS)
        which = "value";
    return err;
}

} // namespace

// Rebuilds the table from the first source that works: the given root, the registry, then the
// default directory. A given root that cannot be made absolute falls through to the registry. Only
// a root found in the registry has its fstab read.
void load_mount_table(const std::string &root) {
    table.clear();
    have_root = false;
    have_usr_bin = false;
    have_usr_lib = false;

    std::string full;
    if (!root.empty() && full_path_of(root, full)) {
        add_row(full, "/");
        have_root = true;
        add_default_mounts();
        return;
    }
    // Pairs of current_user and architecture_key in order of preference: the architecture key in
    // the machine hive, then in the user hive, then the plain key in the same two hives.
    const bool order[4][2] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto &o : order) {
        std::string value = find_root_in_registry(o[0], o[1]);
        if (!value.empty()) {
            add_row(value, "/");
            have_root = true;
            // Comes before the defaults because fstab may supply /usr/bin or /usr/lib, and a "/"
            // line there replaces the root path on which the defaults are built.
            read_fstab();
            add_default_mounts();
            return;
        }
    }
    add_row(default_root(), "/");
    have_root = true;
    add_default_mounts();
}

// A null root means none was given; building a std::string straight from a null pointer would be
// undefined.
void load_mount_table_for(const char *root) {
    load_mount_table(root ? std::string(root) : std::string());
}

void ensure_mount_table() {
    if (!have_root)
        load_mount_table("");
}

bool root_known() {
    return have_root;
}

std::string root_native_path() {
    return have_root ? table.front().native : std::string();
}

size_t mount_count() {
    return table.size();
}

// An index past the end throws std::out_of_range. The reference is valid until the table is next
// reloaded or extended.
const MountEntry &mount_entry(size_t index) {
    return table.at(index);
}

// Takes native path, POSIX path and type, and ignores further fields. Returns true only when a new
// row is added; comments, short lines, skipped types, replaced rows and a full table all give
// false.
bool parse_fstab_line(const std::string &line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (fields.size() < 3) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        if (fields.empty() && line[i] == '#')
            return false;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        fields.push_back(line.substr(i, j - i));
        i = j;
    }
    if (fields.size() < 3)
        return false;
    if (fields[2] == "kvxdrive")
        return false;
    // Unescaping comes first: after the slash conversion, a directory written "/040" would look
    // like the escape for a blank.
    std::string native = to_backslashes(unescape_blanks(fields[0]));
    std::string posix = unescape_blanks(fields[1]);
    // A later line for the same POSIX path overrides the earlier one in place, so the root stays
    // in the first row.
    for (MountEntry &row : table) {
        if (row.posix == posix) {
            row.native = native;
            return false;
        }
    }
    if (!add_row(native, posix))
        return false;
    if (posix == "/usr/bin")
        have_usr_bin = true;
    else if (posix == "/usr/lib")
        have_usr_lib = true;
    return true;
}

// The longest matching mount wins. With "/" on C:\korvex and "/usr/bin" on C:\korvex\bin,
// "/usr/bin/sh" gives "C:\korvex\bin/sh"; slashes in the remainder are not converted. Empty when
// no root is loaded or nothing matches.
std::string posix_to_native(const std::string &posix_path) {
    if (!have_root)
        return std::string();
    std::string p = posix_path;
    // Resolving comes before matching, so "/usr/bin/../lib" is looked up as "/usr/lib". Relative
    // paths and "//server" paths keep their text.
    if (!p.empty() && is_separator(p[0]) && !(p.size() > 1 && is_separator(p[1])))
        p = resolve_posix(p);

    const MountEntry *best = nullptr;
    size_t best_length = 0;
    size_t best_compared = 0;
    for (const MountEntry &row : table) {
        const std::string &m = row.posix;
        size_t l = m.size();
        if (l == 0 || l <= best_length)
            continue;
        size_t k;
        bool match;
        if (l == 1 && is_separator(m[0])) {
            // The root: never for "//server" paths.
            match = !p.empty() && is_separator(p[0]) && !(p.size() > 1 && is_separator(p[1]));
            // Zero keeps the leading separator in the remainder, so "/etc" becomes the root's
            // native path followed by "/etc".
            k = 0;
        } else {
            // A trailing separator on the mount is left out of the comparison. The match must then
            // end at a component boundary: "/usr/bin" does not match "/usr/binx", whose ninth
            // character is not a separator. A mount ending in ":" needs no separator after it.
            k = is_separator(m.back()) ? l - 1 : l;
            match = p.size() >= k && equal_ignoring_case(p, m, k) &&
                    (p.size() == k || is_separator(p[k]) || (k > 0 && m[k - 1] == ':'));
        }
        if (match) {
            best = &row;
            best_length = l;
            best_compared = k;
        }
    }
    if (!best)
        return std::string();
    // The path is the mount point itself; for "/" this avoids appending a slash to the native
    // root.
    if (p.size() == best_length)
        return best->native;
    return best->native + p.substr(best_compared);
}

void probe_install_scope() {
    // The system scope stands unless the plain key opens in the user hive and not in the machine
    // hive.
    install_scope = IDC_ROOT_SYSTEM;
    std::wstring key = to_wide(key_name(false));
    kvx::RegKey k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, registry_access(), k.put()) == ERROR_SUCCESS)
        return;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, registry_access(), k.put()) == ERROR_SUCCESS)
        install_scope = IDC_ROOT_USER;
}

std::string find_root_in_registry(bool current_user, bool architecture_key) {
    std::string name = key_name(architecture_key);
    kvx::RegKey k;
    if (RegOpenKeyExW(current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, to_wide(name).c_str(), 0,
                      registry_access(), k.put()) != ERROR_SUCCESS)
        return std::string();
    // The value's type is not checked; one that does not fit with its NUL reads as empty.
    wchar_t buffer[MAX_PATH];
    DWORD bytes = sizeof buffer;
    std::string value;
    if (RegQueryValueExW(k.get(), L"rootdir", nullptr, nullptr, reinterpret_cast<BYTE *>(buffer), &bytes) ==
        ERROR_SUCCESS) {
        // The call has replaced the buffer size with the size of the stored data. That data need
        // not end in a NUL, so the scan is bounded by its length.
        size_t chars = bytes / sizeof(wchar_t);
        size_t n = 0;
        while (n < chars && buffer[n])
            ++n;
        if (n < MAX_PATH)
            value = wide_to_utf8(buffer, n);
    }
    Log(LOG_DETAIL) << "Read rootdir " << value << " from registry key "
                    << (current_user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE") << "\\" << name
                    << "\\rootdir" << endLog;
    return value;
}

void store_root_in_registry(bool architecture_key) {
    std::string name = key_name(architecture_key);
    std::wstring key = to_wide(name);
    std::wstring value = to_wide(root_native_path());
    bool user = install_scope == IDC_ROOT_USER;
    const char *which = "";
    LONG err = write_root(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, key, value, which);
    // Without rights to the machine hive the value goes to the user hive instead. install_scope is
    // not changed, so the next call tries the machine hive again.
    if (err == ERROR_ACCESS_DENIED && !user) {
        Log(LOG_SUMMARY) << "Access denied trying to create rootdir registry " << which << endLog;
        user = true;
        err = write_root(HKEY_CURRENT_USER, key, value, which);
    }
    if (err != ERROR_SUCCESS) {
        // The first letter of the word set by write_root tells which registry call failed: "key"
        // or "value".
        Log(LOG_SUMMARY) << "Reg" << (which[0] == 'k' ? "CreateKeyExW" : "SetValueExW")
                         << "() failed: " << err << endLog;
        mbox_resource(nullptr, IDS_ROOT_REGISTRY_FAILED, MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    Log(LOG_SUMMARY) << "Registry value set: HKEY_" << (user ? "CURRENT_USER\\" : "LOCAL_MACHINE\\") << name
                     << "\\rootdir = \"" << root_native_path() << "\"" << endLog;
}

// Writes both the plain and the architecture key, since load_mount_table looks for either. Each
// write picks its hive and reports failure separately.
void save_root_dir() {
    store_root_in_registry(false);
    store_root_in_registry(true);
}

// Key names are built at each use, so this affects later registry calls but does not reload a
// table already filled.
void set_root_registry_vendor(const std::string &vendor) {
    registry_vendor = vendor;
}
