// Directory walking: a DirectoryWalker lists one native directory and hands each entry to a
// FindVisitor, whose directory callback by default walks into the subdirectory.
#pragma once

#include "core/handle.h"
#include "core/win.h"

#include <string>

class DirectoryWalker;

// What a visitor sees of an entry: the ANSI find-data layout, the name in UTF-8.
using FindEntry = WIN32_FIND_DATAA;

class FindVisitor {
public:
    // Files, and everything else that is not a directory. The base does nothing.
    virtual void on_file(const DirectoryWalker &walker, const FindEntry &entry);
    // Directories, links to directories included. The base walks into a real subdirectory
    // with depth - 1 while depth is above 0; it never follows a directory link or junction,
    // so a link back up the tree cannot make the walk go round forever.
    virtual void on_directory(const DirectoryWalker &walker, const FindEntry &entry, int depth);
    virtual ~FindVisitor();
};

class DirectoryWalker {
public:
    // The path is native (drive or UNC), '/' or '\' separated; a separator is appended when
    // it ends in neither.
    explicit DirectoryWalker(const std::string &path);
    ~DirectoryWalker();

    // Lists the directory once, in the file system's order, skipping "." and "..". -1 when it
    // cannot be listed (no callback is made), else 0. An entry whose name does not fit the
    // record is logged and skipped.
    int walk(FindVisitor &visitor, int depth);

    // The directory, ending in a separator.
    const std::string &path() const { return path_; }

private:
    std::string path_;
    kvx::FindHandle find_;
};
