// bzip2 decoding on libbz2. A new decoder continues with the remaining input after each stream
// end, so concatenated files (as written by parallel compressors) read as one.
#include "streams/compress_bz.h"

extern "C" {
#include <bzlib.h>
}

#include <cstring>
#include <stdexcept>

// Decodes bzip2 with libbz2 straight into the caller's buffer, feeding it from a 4096-byte input
// buffer. The constructor and seek() start a decoder; decode() then alternates between
// decompressing and refilling, and starts a fresh decoder at each stream end that has input after
// it. finish() turns the output space left into a byte count and moves the position. An error
// stays in error_ and fails later decodes until a seek clears it.
struct compress_bz::State {
    bz_stream strm;
    char in[4096];
};

// The parentheses in new State() zero the struct, so start_decoder can read its pointers and
// counts before libbz2 has set them.
compress_bz::compress_bz(io_stream *source) : compress(source), state_(new State()) {
    if (source_usable())
        start_decoder(false);
}

compress_bz::~compress_bz() {
    end_decoder();
    release_source();
}

// The memset that libbz2's default allocators need would also wipe the buffer positions. They are
// saved first and put back, so a following stream goes on in the same input and output.
bool compress_bz::start_decoder(bool keep_input) {
    bz_stream &s = state_->strm;
    char *next_in = s.next_in, *next_out = s.next_out;
    unsigned avail_in = keep_input ? s.avail_in : 0, avail_out = s.avail_out;
    std::memset(&s, 0, sizeof s);
    int rc = BZ2_bzDecompressInit(&s, 0, 0);
    if (rc != BZ_OK) {
        error_ = rc;
        initialised_ = false;
        return false;
    }
    s.next_in = avail_in ? next_in : state_->in;
    s.avail_in = avail_in;
    s.next_out = next_out;
    s.avail_out = avail_out;
    initialised_ = true;
    return true;
}

void compress_bz::end_decoder() {
    if (initialised_)
        BZ2_bzDecompressEnd(&state_->strm);
    initialised_ = false;
}

ssize_t compress_bz::write(const void *, size_t) {
    throw new std::logic_error("compress_bz::write is not implemented");
}

int64_t compress_bz::tell() { return position_; }

int compress_bz::seek(int64_t offset, int whence) {
    if (offset != 0 || whence != IO_SEEK_SET)
        throw new std::logic_error("compress_bz::seek is not implemented");
    // The old decoder goes first. start_decoder(false) then drops the buffered input, which
    // belongs to the old source position.
    end_decoder();
    discard_lookahead();
    error_ = 0;
    ended_ = false;
    position_ = 0;
    int rc = source_ ? source_->seek(0, IO_SEEK_SET) : -1;
    if (rc == 0 && start_decoder(false))
        return 0;
    if (!error_)
        error_ = source_ ? source_->error() : 9;
    return rc ? rc : -1;
}

ssize_t compress_bz::decode(void *buffer, size_t n) {
    if (error_)
        return -1;
    if (!initialised_) {
        error_ = 9;
        return -1;
    }
    if (ended_ || n == 0)
        return 0;
    bz_stream &s = state_->strm;
    // bz_stream counts in unsigned int; larger requests are served in pieces by the caller.
    if (n > 0x40000000u)
        n = 0x40000000u;
    s.next_out = static_cast<char *>(buffer);
    s.avail_out = static_cast<unsigned>(n);
    bool source_ended = false;
    for (;;) {
        int rc = BZ2_bzDecompress(&s);
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            error_ = rc;
            return finish(n, s.avail_out);
        }
        if (rc == BZ_STREAM_END) {
            // Input can run out exactly at a stream end, so one more read decides whether another
            // stream follows.
            if (s.avail_in == 0 && !source_ended) {
                ssize_t got = source_->read(state_->in, sizeof state_->in);
                if (got < 0) {
                    error_ = source_->error() ? source_->error() : 5;
                    return finish(n, s.avail_out);
                }
                s.next_in = state_->in;
                s.avail_in = static_cast<unsigned>(got);
            }
            if (s.avail_in == 0) {
                ended_ = true;
                break;
            }
            // Another stream follows.
            end_decoder();
            if (!start_decoder(true))
                return finish(n, s.avail_out);
            // The new decoder is already set up, so the next call goes straight on with it.
            if (s.avail_out == 0)
                break;
            continue;
        }
        if (s.avail_out == 0)
            break;
        if (s.avail_in == 0) {
            // The decoder got one more turn after the source ended and still wants input.
            if (source_ended) {
                // The source has no more data and the stream is not complete.
                error_ = 5;
                return finish(n, s.avail_out);
            }
            ssize_t got = source_->read(state_->in, sizeof state_->in);
            if (got < 0) {
                error_ = source_->error() ? source_->error() : 5;
                return finish(n, s.avail_out);
            }
            if (got == 0)
                source_ended = true;
            s.next_in = state_->in;
            s.avail_in = static_cast<unsigned>(got);
        }
    }
    return finish(n, s.avail_out);
}

ssize_t compress_bz::finish(size_t asked, size_t left) {
    // Bytes decoded before a failure are handed out; the stored error fails the next call.
    size_t produced = asked - left;
    position_ += static_cast<int64_t>(produced);
    if (produced == 0 && error_)
        return -1;
    return static_cast<ssize_t>(produced);
}
