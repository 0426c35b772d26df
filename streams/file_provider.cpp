// The "file://" provider on native paths.
#include "streams/file_provider.h"

#include "core/links.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mkdir.h"
#include "streams/io_stream_file.h"

namespace {

FileProvider file_provider;

// Must stay below file_provider: objects in one unit are constructed in order, and registering
// writes the prefix into the provider.
struct Registration {
    Registration() { io_stream::register_provider(file_provider, "file://"); }
} registration;

} // namespace

bool move_directory_aside(const std::string &native_path, const std::string &shown_name) {
    // Names are tried in order until one is free; a bound keeps a path whose every candidate
    // seems taken (one that cannot be mapped, say) from looping for ever.
    std::string aside;
    bool free_name = false;
    for (int n = 1; n <= 100000 && !free_name; ++n) {
        aside = native_path + "old-" + std::to_string(n);
        // A nonzero answer is taken as a free name. For "C:/pkg" with "C:/pkgold-1" taken, the
        // loop stops at "C:/pkgold-2".
        free_name = exists_posix(aside.c_str(), 0) != 0;
    }
    Log(LOG_SUMMARY) << "warning: moving directory \"" << shown_name << "\" out of the way." << endLog;
    if (!free_name) {
        Log(LOG_SUMMARY) << "no free name to move \"" << shown_name << "\" to" << endLog;
        return false;
    }
    if (rename_posix(native_path, aside) != 0) {
        Log(LOG_SUMMARY) << "moving directory \"" << shown_name << "\" to " << aside << " failed" << endLog;
        return false;
    }
    return true;
}

int FileProvider::exists(const std::string &path) const {
    LongWidePath wide(path);
    if (!wide)
        return 0;
    uint32_t attributes = get_wide_attributes(wide.get());
    if (attributes == INVALID_ATTRIBUTES)
        return 0;
    return (attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_DEVICE)) == 0;
}

int FileProvider::remove(const std::string &path) const {
    if (path.empty())
        return 1;
    LongWidePath wide(path);
    if (!wide)
        return 1;
    uint32_t attributes = get_wide_attributes(wide.get());
    // A path whose attributes cannot be read counts as already gone, so removing a file twice
    // succeeds both times.
    if (attributes == INVALID_ATTRIBUTES)
        return 0;
    // A directory moved aside still reports 1 below: nothing was deleted.
    if (attributes & ATTRIBUTE_DIRECTORY)
        move_directory_aside(path, path);
    // Windows refuses to delete a read-only file, so the flag is cleared first.
    set_wide_attributes(wide.get(), attributes & ~ATTRIBUTE_READONLY);
    return unlink_wide(wide.get()) ? 0 : 1;
}

int FileProvider::mklink(const std::string &from, const std::string &to, int type) const {
    if (from.empty() || to.empty() || type != IO_LINK_SYMBOLIC)
        return 1;
    return make_symlink(from, to);
}

io_stream *FileProvider::open(const std::string &path, const std::string &mode, unsigned permissions) const {
    // The stream is returned even when opening failed; io_stream::open() checks error() and
    // deletes it then.
    return new io_stream_file(path, mode, permissions);
}

int FileProvider::move(const std::string &from, const std::string &to) const {
    if (from.empty() || to.empty())
        return 1;
    return rename_posix(from, to) == 0 ? 0 : 1;
}

int FileProvider::make_dirs(int kind, const std::string &path, unsigned mode) const {
    if (path.empty())
        return 1;
    // The leading :: is needed, since the plain name would find this method and not the free
    // function. Any kind other than PATH_TO_DIR creates only the parents.
    return ::make_dirs(kind == PATH_TO_DIR ? MAKE_DIRS_SELF : MAKE_DIRS_PARENTS, path, mode);
}
