// A stream on a native file: a C-library FILE opened on the file's long wide path.
#pragma once

#include "streams/io_stream.h"

#include <cstdio>
#include <memory>
#include <string>

struct CompactOutcome;

class io_stream_file : public io_stream {
public:
    // Opens `native_path` (UTF-8) with `mode` ("rb", "wb", "at", ...); the ACL of a created file
    // comes from `permissions`. An empty mode opens nothing and only names the file (for
    // url_file_size). A failed open shows as error() (2 missing, 13 denied, 22 invalid).
    io_stream_file(const std::string &native_path, const std::string &mode, unsigned permissions);
    // Closes an open file; a failure there cannot be reported, so writers call close() or
    // set_mod_time() first.
    ~io_stream_file() override;

    // Closes the file (checked, see close()) and sets its last-write time. 0 done, 1 not.
    int set_mod_time(int64_t mtime) override;
    int64_t mod_time() override { return 0; }
    unsigned mode() override { return 0; }
    // The file's size on disk (64-bit), 0 when unknown.
    int64_t size() override;
    ssize_t read(void *buffer, size_t n) override;
    ssize_t write(const void *buffer, size_t n) override;
    ssize_t peek(void *buffer, size_t n) override;
    int64_t tell() override;
    int seek(int64_t offset, int whence) override;
    int error() override;
    // Flushes and closes; -1 with error() set when any written data did not reach the file.
    int close() override;

    const std::string &native_path() const { return native_path_; }

protected:
    // Opens nothing; the derived stream calls open_native().
    io_stream_file();
    void open_native(const std::string &native_path, const std::string &mode, unsigned permissions);
    // The cached long wide form of the path; null when the path cannot be converted.
    wchar_t *wide_path();
    // Compact OS algorithm applied by set_mod_time, -1 none.
    int compact_algorithm_ = -1;
    // Called by set_mod_time after a Compact OS attempt.
    virtual void compact_done(const CompactOutcome &) {}

    FILE *file_ = nullptr;
    int errno_ = 0;
    std::string native_path_;

private:
    std::unique_ptr<wchar_t[]> wide_;
    bool wide_made_ = false;
};
