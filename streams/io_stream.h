// The byte-stream interface through which all file data flows, opened by URL, and the
// registry of URL-scheme providers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class io_stream;

// A URL-scheme provider. Paths come with the prefix already removed.
class IOStreamProvider {
public:
    // Whether the path names an existing file (the meaning differs per provider).
    virtual int exists(const std::string &path) const = 0;
    // 0 removed (or nothing there), 1 failure.
    virtual int remove(const std::string &path) const = 0;
    // Creates `from` pointing to `to`; type 0 symbolic, 1 hard. 0 success, 1 failure.
    virtual int mklink(const std::string &from, const std::string &to, int type) const = 0;
    // A new stream, never null; a failed open shows as a non-zero error().
    virtual io_stream *open(const std::string &path, const std::string &mode, unsigned permissions) const = 0;
    virtual ~IOStreamProvider() {}
    // 0 success, non-zero failure.
    virtual int move(const std::string &from, const std::string &to) const = 0;
    // kind 0: `path` is a directory to create; kind 1: create the parents of the file `path`.
    // `mode` is the POSIX permission bits of new directories. 0 success, 1 failure.
    virtual int make_dirs(int kind, const std::string &path, unsigned mode) const = 0;

    std::string urlPrefix;
};

enum { PATH_TO_DIR = 0, PARENT_DIR_OF = 1 };
enum { IO_SEEK_SET = 0, IO_SEEK_CUR = 1, IO_SEEK_END = 2 };
enum { IO_LINK_SYMBOLIC = 0, IO_LINK_HARD = 1 };

class io_stream {
public:
    // --- static operations dispatching a URL to its provider. A URL whose prefix is not
    // registered throws new std::invalid_argument("URL Scheme for '<url>' not registered!").

    // Throws new std::invalid_argument("urlPrefix already registered!") for a known prefix.
    static void register_provider(IOStreamProvider &provider, const std::string &prefix);
    // Null when the stream could not be opened; otherwise the caller owns the stream.
    static io_stream *open(const std::string &url, const std::string &mode, unsigned permissions);
    static int exists(const std::string &url);
    static int remove(const std::string &url);
    static int make_path(int kind, const std::string &url, unsigned mode);
    static int move(const std::string &from, const std::string &to);
    static int mklink(const std::string &from, const std::string &to, int type);
    // 0 on success; -1 when a stream is missing or a read fails; a short write is logged and
    // its result (or -1) returned.
    static int copy(io_stream *source, io_stream *destination);
    // The provider whose prefix starts the URL (ignoring case), or null.
    static const IOStreamProvider *provider_for(const std::string &url);

    // --- the stream itself, in this order.
    // Sets the modification time (seconds since 1970 UTC); 0 when applied, 1 when not.
    virtual int set_mod_time(int64_t mtime) = 0;
    // Modification time, 0 when unknown.
    virtual int64_t mod_time() = 0;
    // POSIX permission bits, 0 when unknown.
    virtual unsigned mode() = 0;
    // Size in bytes, 0 when unknown.
    virtual int64_t size() = 0;
    // Up to n bytes; the count, 0 at the end, -1 on error (see error()).
    virtual ssize_t read(void *buffer, size_t n) = 0;
    // The count written or -1.
    virtual ssize_t write(const void *buffer, size_t n) = 0;
    // Like read, but the bytes stay unread.
    virtual ssize_t peek(void *buffer, size_t n) = 0;
    virtual int64_t tell() = 0;
    // whence IO_SEEK_SET, IO_SEEK_CUR or IO_SEEK_END; 0 or -1.
    virtual int seek(int64_t offset, int whence) = 0;
    // errno-style number, 0 when none (5 EIO, 9 EBADF, 12 ENOMEM, 22 EINVAL).
    virtual int error() = 0;
    // Reads one line into buffer (at most max - 1 bytes and a NUL); LF and a CR before it are
    // dropped. Null at the end of data or on error.
    char *read_line(char *buffer, size_t max);
    virtual ~io_stream() {}
    // Only the settings key stream uses these; elsewhere they do nothing.
    virtual void write_line(const std::string &) {}
    virtual void write_line(const char *) {}
    // Finishes the stream's data: written data is flushed and the file closed. 0, or -1 with
    // error() telling why (a file whose close fails was not written completely). Streams
    // without a file return 0. Later reads and writes return 0.
    virtual int close() { return 0; }

protected:
    // Copies between two providers: source opened first, so a failed move never destroys the
    // destination.
    static int move_by_copy(const std::string &from, const std::string &to);
};

// Size of the file a URL names (opened with an empty mode), 0 when unknown.
int64_t url_file_size(const std::string &url);
