// Keeps what an archive writes inside the installation: before a member is written, the
// directories on the way to it must be real directories, or links whose final target still lies
// inside the directory tree they stand in. A link planted by an earlier member (or an earlier
// package) that leads out of the root is refused instead of written through.
#pragma once

#include <set>
#include <string>
#include <vector>

class LinkGuard {
public:
    // Whether every existing directory between the mount base that holds `native_path` (the root
    // or an fstab mount) and the path itself (exclusive) is safe to write through: a real
    // directory, or a reparse point (link, junction, mount point) whose final target lies inside
    // one of the installation's mounts. A refusal names the offending directory in `offending`. Directories
    // found safe are remembered, so a run of members in one folder asks the file system once.
    bool path_is_safe(const std::string &native_path, std::string &offending);
    // Remembers that the parent directories of `native_path` exist as real directories (they
    // were just made or checked).
    void parents_made(const std::string &native_path);
    // Whether the directory holding `native_path` is known to exist as a real directory.
    bool parent_known(const std::string &native_path) const;
    // Forgets every directory: called when a link was made or a directory replaced, after which
    // what was checked may no longer hold.
    void forget() { verified_.clear(); }

private:
    bool inside_installation(const std::wstring &final_path);

    std::set<std::string> verified_;
    std::vector<std::wstring> mount_finals_;
    bool mounts_known_ = false;
};

// The final path of what the native path leads to once every link on the way is followed, in
// long form ("\\?\C:\..." or "\\?\UNC\..."); false when it cannot be opened or asked.
bool final_native_path(const std::string &native_path, std::wstring &final_path);
// Whether the long wide path `inner` is `outer` or lies below it, ignoring case and treating
// "\\?\UNC\server" and "\\?\C:" forms alike on both sides.
bool long_path_within(const std::wstring &inner, const std::wstring &outer);
// Whether two native paths in long form name the same file by their text, ignoring case;
// "\\?\UNC\server\share" matches "\\server\share", and "\\?\C:" matches "C:".
bool same_native_path(const std::wstring &a, const std::wstring &b);
