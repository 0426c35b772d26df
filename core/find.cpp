// Directory enumeration on FindFirstFileW over long wide paths.
#include "core/find.h"

#include "core/log.h"
#include "core/long_path.h"

#include <cstring>
#include <cwchar>

namespace {

// Lists a directory and passes each entry, its name converted to UTF-8, to a visitor. The walker
// and the visitor recurse through each other: walk calls on_directory, whose base version builds a
// new walker for the subdirectory and calls walk with one level less. An override that does not
// call the base therefore stops the descent there.
bool is_dot_or_dotdot(const wchar_t *name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

} // namespace

void FindVisitor::on_file(const DirectoryWalker &, const FindEntry &) {}

void FindVisitor::on_directory(const DirectoryWalker &walker, const FindEntry &entry, int depth) {
    // With depth 1 the starting directory and its direct subdirectories are listed; deeper
    // directories are reported but not entered.
    if (depth <= 0)
        return;
    // A junction or directory symbolic link may point at an ancestor; following it would
    // walk the same tree again and again.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return;
    // A separate walker has its own find handle, so the parent's listing continues undisturbed
    // afterwards. A subdirectory that cannot be listed is passed over, as the result of walk is
    // not used.
    DirectoryWalker sub(walker.path() + entry.cFileName);
    sub.walk(*this, depth - 1);
}

FindVisitor::~FindVisitor() {}

DirectoryWalker::DirectoryWalker(const std::string &path) : path_(path) {
    if (path_.empty() || (path_.back() != '/' && path_.back() != '\\'))
        path_ += '/';
}

DirectoryWalker::~DirectoryWalker() {}

int DirectoryWalker::walk(FindVisitor &visitor, int depth) {
    LongWidePath wide(path_);
    if (!wide)
        return -1;
    std::wstring pattern = wide.get();
    pattern += L"\\*";
    WIN32_FIND_DATAW found;
    find_.reset(FindFirstFileW(pattern.c_str(), &found));
    if (!find_)
        return -1;
    do {
        // In this do-while loop, continue still runs FindNextFileW, so skipping moves on to the
        // next entry.
        if (is_dot_or_dotdot(found.cFileName))
            continue;
        FindEntry entry;
        std::memset(&entry, 0, sizeof entry);
        entry.dwFileAttributes = found.dwFileAttributes;
        entry.ftCreationTime = found.ftCreationTime;
        entry.ftLastAccessTime = found.ftLastAccessTime;
        entry.ftLastWriteTime = found.ftLastWriteTime;
        entry.nFileSizeHigh = found.nFileSizeHigh;
        entry.nFileSizeLow = found.nFileSizeLow;
        entry.dwReserved0 = found.dwReserved0;
        entry.dwReserved1 = found.dwReserved1;
        // The length -1 converts the terminator too. The buffer holds 260 bytes, so 87 characters
        // of three bytes each (262 with the terminator) fail with 0.
        int len = WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, entry.cFileName,
                                      sizeof entry.cFileName, nullptr, nullptr);
        if (len <= 0) {
            // Only names far longer than any the program makes; a cut name would name
            // another file.
            Log(LOG_SUMMARY) << "Skipping an entry of " << path_ << " whose name is too long: "
                             << wide_to_utf8(found.cFileName, wcslen(found.cFileName)) << endLog;
            continue;
        }
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            visitor.on_directory(*this, entry, depth);
        else
            visitor.on_file(*this, entry);
    } while (FindNextFileW(find_.get(), &found));
    return 0;
}
