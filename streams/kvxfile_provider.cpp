// The "kvxfile://" provider on POSIX paths of the installation.
#include "streams/kvxfile_provider.h"

#include "core/links.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mkdir.h"
#include "core/mount.h"
#include "streams/file_provider.h"
#include "streams/io_stream_kvxfile.h"

#include <memory>

namespace {

KvxFileProvider kvxfile_provider;

struct Registration {
    Registration() { io_stream::register_provider(kvxfile_provider, "kvxfile://"); }
} registration;

// The native path of a POSIX path, "" when there is no root or no mount covers it.
std::string native_of(const std::string &posix) {
    ensure_mount_table();
    if (!root_known())
        return std::string();
    return posix_to_native(normalize_posix_path(posix));
}

} // namespace

int KvxFileProvider::exists(const std::string &path) const {
    std::string native = native_of(path);
    if (native.empty())
        return 0;
    return exists_posix(native.c_str(), 0) == 0;
}

int KvxFileProvider::remove(const std::string &path) const {
    if (path.empty())
        return 1;
    std::string native = native_of(path);
    if (native.empty())
        return 1;
    LongWidePath wide(native);
    if (!wide)
        return 1;
    uint32_t attributes = get_wide_attributes(wide.get());
    // A directory moved aside counts as removed; one that could not be moved is a failure.
    if (attributes != INVALID_ATTRIBUTES && (attributes & ATTRIBUTE_DIRECTORY))
        return move_directory_aside(native, normalize_posix_path(path)) ? 0 : 1;
    return io_stream::remove("file://" + native);
}

int KvxFileProvider::mklink(const std::string &from, const std::string &to, int type) const {
    if (from.empty() || to.empty())
        return 1;
    if (type == IO_LINK_SYMBOLIC) {
        // The target text stays exactly as given: it is interpreted relative to the link.
        std::string native = posix_to_native(normalize_posix_path(from));
        return native.empty() ? 1 : make_symlink(native, to);
    }
    if (type != IO_LINK_HARD)
        return 1;
    std::string native_from = native_of(from);
    std::string native_to = native_of(to);
    if (native_from.empty() || native_to.empty())
        return 1;
    if (make_hardlink(native_from, native_to) == 0)
        return 0;
    // Linking fails across volumes and on file systems without hard links: copy instead.
    std::unique_ptr<io_stream> reader(io_stream::open("kvxfile://" + normalize_posix_path(to), "rb", 0));
    if (!reader) {
        Log(LOG_SUMMARY) << "could not open " << to << " for reading in mklink" << endLog;
        return 1;
    }
    std::unique_ptr<io_stream> writer(io_stream::open("kvxfile://" + normalize_posix_path(from), "wb", 0644));
    if (!writer) {
        Log(LOG_SUMMARY) << "could not open " << from << " for writing in mklink" << endLog;
        return 1;
    }
    if (io_stream::copy(reader.get(), writer.get()) != 0 || writer->close() != 0) {
        Log(LOG_SUMMARY) << "Failed to hardlink " << from << "->" << to << " during file copy." << endLog;
        return 1;
    }
    return 0;
}

io_stream *KvxFileProvider::open(const std::string &path, const std::string &mode,
                                 unsigned permissions) const {
    return new io_stream_kvxfile(path, mode, permissions);
}

int KvxFileProvider::move(const std::string &from, const std::string &to) const {
    if (from.empty() || to.empty())
        return 1;
    std::string native_from = native_of(from);
    std::string native_to = native_of(to);
    if (native_from.empty() || native_to.empty())
        return 1;
    return rename_posix(native_from, native_to) == 0 ? 0 : 1;
}

int KvxFileProvider::make_dirs(int kind, const std::string &path, unsigned mode) const {
    if (path.empty())
        return 1;
    std::string native = native_of(path);
    if (native.empty())
        return 1;
    return ::make_dirs(kind == PATH_TO_DIR ? MAKE_DIRS_SELF : MAKE_DIRS_PARENTS, native, mode);
}
