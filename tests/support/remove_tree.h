// Removal of the directory trees tests leave behind.
#pragma once

#include <string>

// Deletes the tree at the native path `dir` (without a "\\?\" prefix) through the program's own
// primitives: they open with backup intent and do not follow reparse points, so files whose ACLs
// (from POSIX modes) deny deleting them still go, links and junctions go without their targets,
// and paths beyond MAX_PATH work. What cannot be deleted stays; nothing is reported.
void remove_tree(const std::wstring &dir);
