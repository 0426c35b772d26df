// The only way the program reads a URL: into a file, a memory stream or a text, with progress
// reported through a Feedback. Sizes and byte counts are 64-bit.
#pragma once

#include <cstdint>
#include <string>

class Feedback;
class io_stream_memory;

// Downloads `url` to the native file `path` (UTF-8): the body goes to "<path>.tmp" (a stale one
// from an earlier run is replaced) and becomes `path` only once it has arrived completely, so a
// failed attempt never leaves a file under the final name; an old file at `path` is deleted first.
// `expected_length` below 1 means unknown. Returns 0 when the file was fetched, 1 when the URL
// could not be opened or the transfer or the file failed (logged). A temporary file that cannot
// be created is fatal (string 103, through the feedback).
int get_url_to_file(const std::string &url, const std::string &path, int64_t expected_length,
                    Feedback &feedback);

// Appends the body of `url` to `memory`, which WinINet may answer from its cache after
// revalidation. Throws Exception ("Error opening url", APPERR_IO_ERROR) when the URL cannot be
// opened, and ("Error reading url", APPERR_IO_ERROR) when the transfer fails part-way.
void fetch_url_into_memory(const std::string &url, io_stream_memory &memory, Feedback &feedback);

// The body of `url` in a new memory stream positioned at 0, owned by the caller; null when the
// URL cannot be read (logged). Other exceptions pass.
io_stream_memory *get_url_to_membuf(const std::string &url, Feedback &feedback);

// The body of `url` up to its first NUL byte; "" when it cannot be read or is empty (logged).
std::string get_url_to_string(const std::string &url, Feedback &feedback);
