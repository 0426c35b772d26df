// Symbolic links (native, WSL reparse point, "!<symlink>" file), hard links and shortcuts.
#pragma once

#include <string>

// A symbolic link at the native `path` to the POSIX text `target`, in the form symlink_mode
// chooses, falling back to the "!<symlink>" file. 0 on success, 1 on failure.
int make_symlink(const std::string &path, const std::string &target);
// The "!<symlink>" system file; fails (1) when something exists at `path`.
int make_symlink_file(const std::string &path, const std::string &target);
// The WSL symlink reparse point; 1 when refused or when Windows cannot set it (nothing is left
// behind at `path` then).
int make_wsl_symlink(const std::string &path, const std::string &target);
// Makes `path` a new hard link of the file `existing`, replacing whatever is at `path`; 0 or 1
// (the caller copies the file instead).
int make_hardlink(const std::string &path, const std::string &existing);
// Saves a ".lnk" shortcut through shell_link; does nothing when shell_link is null. Failures
// are not reported.
void make_link_2(const std::string &target, const std::string &arguments, const std::string &icon,
                 const std::string &link_file);

// The text a WSL symlink to `target` holds for the installation root `root` (a native path):
// absolute targets become "/mnt/<drive>/<root>/<target>", relative ones stay as they are.
std::string wsl_symlink_text(const std::string &target, const std::string &root);
