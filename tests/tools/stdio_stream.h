// A minimal io_stream over a C stdio file, for the stream test programs (they must not depend
// on the URL providers).
#pragma once

#include "streams/io_stream.h"

#include <cerrno>
#include <cstdio>

// Owns one FILE from construction until close() or the destructor. A failed open leaves f_ null,
// and the calls that touch the file then return -1 rather than pass null to stdio.
class stdio_stream : public io_stream {
public:
    stdio_stream(const char *path, const char *mode) : f_(std::fopen(path, mode)) {
        // The fallback 2 keeps error() nonzero after a failed open even when errno was left at 0.
        if (!f_)
            error_ = errno ? errno : 2;
    }
    ~stdio_stream() override {
        if (f_)
            std::fclose(f_);
    }
    bool is_open() const { return f_ != nullptr; }
    // Closes now; -1 when buffered data could not be written.
    int close() override {
        bool ok = f_ && std::fclose(f_) == 0;
        // Clearing the pointer keeps the destructor from closing the file a second time; another
        // close() returns -1.
        f_ = nullptr;
        return ok ? 0 : -1;
    }

    int set_mod_time(int64_t) override { return 1; }
    int64_t mod_time() override { return 0; }
    unsigned mode() override { return 0; }
    int64_t size() override { return 0; }
    ssize_t read(void *buffer, size_t n) override {
        if (!f_)
            return -1;
        size_t got = std::fread(buffer, 1, n, f_);
        // Zero bytes at the end of the file is a normal result, so -1 needs ferror as well.
        if (got == 0 && std::ferror(f_)) {
            error_ = 5;
            return -1;
        }
        return static_cast<ssize_t>(got);
    }
    ssize_t write(const void *buffer, size_t n) override {
        if (!f_)
            return -1;
        size_t put = std::fwrite(buffer, 1, n, f_);
        if (put < n)
            error_ = 5;
        // A partial write, say 3 of 10 bytes, returns 3 but still sets error_; n = 0 returns 0.
        return put == 0 && n ? -1 : static_cast<ssize_t>(put);
    }
    ssize_t peek(void *buffer, size_t n) override {
        if (!f_)
            return -1;
        // The position is put back after the read, so the next read() gets the same bytes.
        long long at = _ftelli64(f_);
        ssize_t got = read(buffer, n);
        _fseeki64(f_, at, SEEK_SET);
        return got;
    }
    int64_t tell() override { return f_ ? _ftelli64(f_) : -1; }
    int seek(int64_t offset, int whence) override {
        // A whence that is neither IO_SEEK_SET nor IO_SEEK_CUR seeks from the end.
        return f_ && _fseeki64(f_, offset, whence == IO_SEEK_SET ? SEEK_SET : whence == IO_SEEK_CUR ? SEEK_CUR : SEEK_END) == 0 ? 0 : -1;
    }
    int error() override { return error_; }

private:
    FILE *f_;
    int error_ = 0;
};
