// The gzip reader and writer: our own member framing over zlib's raw deflate and CRC-32.
#pragma once

#include "streams/compress.h"

#include <memory>
#include <string>

class compress_gz : public compress {
public:
    // Reading; the same as mode "r". Owns `source`. Data that is not gzip passes unchanged.
    explicit compress_gz(io_stream *source);
    // Mode characters: 'r' read, 'w' or 'a' write, a digit the level, 'f' filtered, 'h'
    // Huffman only. Writing puts the member header on the source at once.
    compress_gz(io_stream *source, const char *mode);
    // A writer that was not closed is closed here; a failure is logged (close() lets the
    // caller see it).
    ~compress_gz() override;

    // Write mode only (else error -2, -1): compresses n bytes; the count consumed or -1.
    ssize_t write(const void *buffer, size_t n) override;
    // Throws new std::logic_error.
    int64_t tell() override;
    // Reading: only (0, IO_SEEK_SET), which rewinds the source and starts again; other
    // arguments throw new std::logic_error. Writing: -1.
    int seek(int64_t offset, int whence) override;
    // 0, or the zlib status: -1 source failure, -2 wrong mode or setup, -3 bad header or CRC,
    // -5 data cut short; 12 after a peek above 512 bytes.
    int error() override;

    // Write mode: compresses what is pending and writes the trailer. 0 when the whole member
    // reached the source, else -1 with error() set; the file is then unusable and the caller
    // must report it. Later calls answer the same result.
    int finish();
    // finish() when writing, then closes the source: 0 only when both succeeded (else -1 with
    // error() set). Reading: closes the source.
    int close() override;

protected:
    ssize_t decode(void *buffer, size_t n) override;

private:
    struct State;
    void start();
    void stop();
    // Whether the n bytes at `data` begin a member; if not, none mean the end and others are
    // handed out unchanged.
    bool member_follows(const unsigned char *data, size_t n);
    void parse_first_header();
    size_t fill_input(size_t want);
    void next_member_header();
    ssize_t pass_through(unsigned char *out, size_t n);
    int flush_output(size_t bytes);

    std::string mode_;
    std::unique_ptr<State> state_;
    int status_ = 0;
    char direction_ = 0;
    bool finished_ = false;
    bool closed_ = false;
    int finish_result_ = 0;
};
