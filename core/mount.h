// The mount table: the installation root and the mounts of the installation's "/etc/fstab",
// through which POSIX paths inside the installation become native paths; and the root's record
// in the registry.
#pragma once

#include <cstddef>
#include <string>

// One row: native path (UTF-8, backslashes) and POSIX mount point.
struct MountEntry {
    std::string native;
    std::string posix;
};

// At most this many rows are in use.
constexpr size_t MAX_MOUNTS = 254;

// Empties the table and fills it for `root`: a non-empty root is made a full path and gets the
// default mounts only; an empty root is taken from the registry ("rootdir", with fstab read
// under it) or else the default on the system drive.
void load_mount_table(const std::string &root);
void load_mount_table_for(const char *root);
// load_mount_table("") when no root is known yet.
void ensure_mount_table();
// Whether a root row exists.
bool root_known();
// The native path of the root, "" when no root is known.
std::string root_native_path();
// The rows in use, root first.
size_t mount_count();
const MountEntry &mount_entry(size_t index);

// Reads one fstab line into the table (replacing the native path of an existing mount point);
// true when it added a row. Exposed for tests.
bool parse_fstab_line(const std::string &line);

// The native path of a POSIX path by the longest matching mount point, "" when none matches
// (relative paths, "//host" paths, no root). "." and ".." components and '\' inside names
// are resolved in POSIX terms first, clamped at "/", so no path climbs out of its mount.
std::string posix_to_native(const std::string &posix_path);

// Sets install_scope by which hive lets the plain key open.
void probe_install_scope();
// "rootdir" of the plain or architecture key in HKCU or HKLM, "" when missing. Logged.
std::string find_root_in_registry(bool current_user, bool architecture_key);
// Writes the root to one key in the hive of install_scope, falling back to HKCU when HKLM is
// denied; other failures show string 185.
void store_root_in_registry(bool architecture_key);
// store_root_in_registry for the plain key, then for the architecture key.
void save_root_dir();
// The vendor part of the registry keys ("Korvex"); tests point it at a throwaway key.
void set_root_registry_vendor(const std::string &vendor);
