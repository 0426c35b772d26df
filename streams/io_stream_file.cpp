// Native file streams over a C-library FILE on a long wide path.
#include "streams/io_stream_file.h"

#include "core/file_info.h"
#include "core/long_path.h"

#include <cerrno>
#include <io.h>

io_stream_file::io_stream_file() = default;

io_stream_file::io_stream_file(const std::string &native_path, const std::string &mode,
                               unsigned permissions) {
    open_native(native_path, mode, permissions);
}

io_stream_file::~io_stream_file() {
    if (file_)
        fclose(file_);
}

void io_stream_file::open_native(const std::string &native_path, const std::string &mode,
                                 unsigned permissions) {
    native_path_ = native_path;
    errno = 0;
    if (native_path_.empty() || mode.empty())
        return;
    wchar_t *wide = wide_path();
    if (!wide) {
        errno_ = EINVAL;
        return;
    }
    file_ = open_wide_file_posix(wide, mode.c_str(), permissions);
    if (!file_)
        errno_ = errno ? errno : EACCES;
}

wchar_t *io_stream_file::wide_path() {
    if (!wide_made_) {
        wide_made_ = true;
        size_t capacity = native_path_.size() + 8;
        wide_.reset(new wchar_t[capacity]);
        if (make_long_wide_path(wide_.get(), native_path_.c_str(), capacity) != 0)
            wide_.reset();
    }
    return wide_.get();
}

int io_stream_file::close() {
    if (!file_)
        return 0;
    // A write that failed earlier, a failed flush of the buffered rest, or a failed close all
    // mean the file on disk is not what was written.
    errno = 0;
    bool failed = ferror(file_) != 0;
    int saved = failed ? (errno_ ? errno_ : EIO) : 0;
    if (fflush(file_) != 0 && !failed) {
        failed = true;
        saved = errno ? errno : EIO;
    }
    errno = 0;
    if (fclose(file_) != 0 && !failed) {
        failed = true;
        saved = errno ? errno : EIO;
    }
    file_ = nullptr;
    if (failed) {
        errno_ = saved;
        return -1;
    }
    return 0;
}

int io_stream_file::set_mod_time(int64_t mtime) {
    if (native_path_.empty())
        return 1;
    if (file_ && fflush(file_) == 0 && !ferror(file_)) {
        // Everything written is with the file system: finish it through the handle that wrote
        // it, then close. A second open per file would double the cost of writing many small
        // files.
        CompactOutcome compact;
        int result = set_write_time_handle(reinterpret_cast<void *>(_get_osfhandle(_fileno(file_))), mtime,
                                           compact_algorithm_, &compact);
        if (compact.result != 2)
            compact_done(compact);
        if (close() != 0)
            return 1;
        return result;
    }
    if (close() != 0)
        return 1;
    wchar_t *wide = wide_path();
    if (!wide)
        return 1;
    CompactOutcome compact;
    int result = set_write_time_wide(wide, mtime, compact_algorithm_, &compact);
    if (compact.result != 2)
        compact_done(compact);
    return result;
}

int64_t io_stream_file::size() {
    if (native_path_.empty())
        return 0;
    if (file_)
        fflush(file_);
    wchar_t *wide = wide_path();
    if (!wide)
        return 0;
    int64_t size = file_size_wide(wide);
    return size < 0 ? 0 : size;
}

ssize_t io_stream_file::read(void *buffer, size_t n) {
    // No test of the end-of-file flag: a peek that reached the end seeks back, and the C
    // runtime's 64-bit seek does not clear that flag, so the file would read as ended.
    if (n == 0 || !file_)
        return 0;
    clearerr(file_);
    size_t got = fread(buffer, 1, n, file_);
    if (got < n && ferror(file_)) {
        errno_ = errno ? errno : EIO;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t io_stream_file::write(const void *buffer, size_t n) {
    if (n == 0 || !file_)
        return 0;
    size_t put = fwrite(buffer, 1, n, file_);
    if (put < n && ferror(file_)) {
        errno_ = errno ? errno : EIO;
        return -1;
    }
    return static_cast<ssize_t>(put);
}

ssize_t io_stream_file::peek(void *buffer, size_t n) {
    if (!file_)
        return 0;
    int64_t position = ftello64(file_);
    ssize_t got = read(buffer, n);
    seek(position, IO_SEEK_SET);
    return got;
}

int64_t io_stream_file::tell() {
    return file_ ? ftello64(file_) : 0;
}

int io_stream_file::seek(int64_t offset, int whence) {
    if (!file_) {
        errno_ = EBADF;
        return -1;
    }
    if (fseeko64(file_, offset, whence) != 0)
        return -1;
    // A successful seek ends the end-of-file state, as C has it; the C runtime's fseeko64 under
    // MinGW leaves the flag set, and read() would then report the end at once.
    clearerr(file_);
    return 0;
}

int io_stream_file::error() {
    if (file_)
        return ferror(file_) ? (errno_ ? errno_ : EIO) : 0;
    return errno_;
}
