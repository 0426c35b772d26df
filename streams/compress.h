// Transparent decompression: the common base of the decompressing streams and the detection
// that picks the right one from the first bytes of a source.
#pragma once

#include "streams/io_stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// A stream that decodes another stream (the source). It owns the source unless told otherwise.
// Bytes that peek() decoded wait in a 512-byte look-ahead until read() hands them out.
class compress : public io_stream {
public:
    // A new decompressor that owns `source`, or null. On null nothing was consumed from the
    // source and it stays the caller's.
    static io_stream *detect(io_stream *source);

    ~compress() override;

    // Forwarded to the source; without one set_mod_time answers 1 and the others 0.
    int set_mod_time(int64_t mtime) override;
    int64_t mod_time() override;
    unsigned mode() override;
    // Unknown (0).
    int64_t size() override;
    // Look-ahead bytes first, then decoded ones; 0 at the end, -1 with error() set on failure.
    ssize_t read(void *buffer, size_t n) override;
    // Up to n (at most 512) bytes that the next read returns; n above 512 sets error 12, -1.
    ssize_t peek(void *buffer, size_t n) override;
    int error() override;
    // Closes an owned source (0 when it has none or does not own it).
    int close() override;

    // The decompressor no longer deletes the source when it is destroyed.
    virtual void disown_source();

    // The number of decoded bytes the data announces before it is decoded (the content size in
    // a zstd frame header), or -1 when it announces none; the base answers -1. Data of several
    // frames may decode to more. Decoding checks it: data that decodes to another size than its
    // frame announced fails.
    virtual int64_t announced_size();

    // Reads the decoded bytes into `out` (room for `room` of them) until it is full or the data
    // ends, telling `progress` the count so far whenever more have arrived; a false answer stops
    // the reading there (a decoder stopped inside a frame it writes directly fails with error 4
    // from then on). The count, or -1 with error() set once the bytes decoded before a failure
    // have been counted. When `out` holds all of the bytes the data announces, a decoder may write
    // them there itself instead of through its own buffer (zstd does).
    ssize_t decode_into(unsigned char *out, size_t room, const std::function<bool(size_t)> &progress);

    enum { LOOKAHEAD_SIZE = 512 };

protected:
    explicit compress(io_stream *source);

    // False, with error 9, when the source is missing or has failed; decoders start only on a
    // usable source.
    bool source_usable();

    // Decodes up to n bytes after the look-ahead: the count, 0 at the end, -1 with error_ set.
    virtual ssize_t decode(void *buffer, size_t n) = 0;
    // For decode_into, before anything has been decoded: decodes what it can straight into `out`
    // (the first frame, say) as decode_into does; the count, or -1 with error_ set. The base
    // decodes nothing this way (0).
    virtual ssize_t decode_directly(unsigned char *out, size_t room,
                                    const std::function<bool(size_t)> &progress);
    // Drops the look-ahead; used by seek (0, 0) before the decoder starts again.
    void discard_lookahead() { lookahead_fill_ = 0; }
    // For seek (0, 0): drops the look-ahead and the error, then rewinds the source. 0, or the
    // source's failing result with error_ set (9 when the source names no error).
    int rewind_source();
    // Deletes the source when owned; subclasses call it after their own clean-up so the
    // source outlives a trailer written from their destructor.
    void release_source();

    io_stream *source_;
    bool owns_source_ = true;
    int error_ = 0;

private:
    unsigned char lookahead_[LOOKAHEAD_SIZE];
    size_t lookahead_fill_ = 0;
};

// Score of a 14-byte header as an lzma-alone header: 0 when it is none, else 32 to 104.
int lzma_alone_score(const unsigned char *header, size_t n);
