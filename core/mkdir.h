// Creation of directory trees whose ACLs mirror POSIX modes.
#pragma once

#include <cstdint>
#include <string>

enum { MAKE_DIRS_PARENTS = 0, MAKE_DIRS_SELF = 1 };

// kind 1 makes the directory `path` and its missing parents; kind 0 only the missing parents of
// the file `path`. `mode` gives the ACL of the directory made for kind 1 (0: none, it inherits);
// parents get 0755 when mode is non-zero. Returns 0 on success or when it exists, 1 on failure
// with the Windows error left in GetLastError(). A file in the way is deleted (logged).
int make_dirs(int kind, const std::string &path, uint32_t mode);
