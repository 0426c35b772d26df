// gzip members (RFC 1952) read and written over zlib's raw deflate (window bits -15). Members in
// a row read as one stream; data after the last member, or data that is no gzip at all, is
// handed out unchanged.
#include "streams/compress_gz.h"

#include "core/log.h"

extern "C" {
#include <zlib.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Reads and writes gzip members around zlib's raw deflate, handling headers, trailers and CRCs
// itself. start() parses the mode and prepares one direction; a reader also checks its first
// header there. decode() inflates, verifies each trailer and moves on to the next member, while
// write() compresses into a buffer that finish() flushes before the trailer. status_ ties the
// methods together: 0 while working, status_stream_end at the end, otherwise a zlib error that
// stops further work until start() resets it.
const size_t buffer_size = 16384;
const int status_stream_end = 1;

// Header flags.
const int FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10, FRESERVED = 0xE0;

// The longest member header we look at before deciding; real ones are a few dozen bytes.
const size_t longest_header = 1 << 20;

// Incomplete means that more bytes could still finish the header; bad means that no further bytes
// would help.
enum HeaderScan { HEADER_COMPLETE, HEADER_INCOMPLETE, HEADER_BAD };

// Scans a member header that starts with the magic bytes; `length` gets its size.
HeaderScan scan_header(const unsigned char *p, size_t n, size_t &length) {
    if (n < 10)
        return HEADER_INCOMPLETE;
    if (p[2] != 8 || (p[3] & FRESERVED))
        return HEADER_BAD;
    int flags = p[3];
    size_t at = 10;
    if (flags & FEXTRA) {
        if (n < at + 2)
            return HEADER_INCOMPLETE;
        // The extra field carries its own length: bytes 06 00 at offset 10 put the next field at
        // 10 + 2 + 6 = 18. That may lie beyond n, which the later checks catch.
        at += 2 + (size_t(p[at]) | size_t(p[at + 1]) << 8);
    }
    // The order matters, since the name is stored before the comment and each ends with a NUL.
    for (int f : {FNAME, FCOMMENT}) {
        if (!(flags & f))
            continue;
        const void *nul = at < n ? std::memchr(p + at, 0, n - at) : nullptr;
        if (!nul)
            return HEADER_INCOMPLETE;
        at = static_cast<size_t>(static_cast<const unsigned char *>(nul) - p) + 1;
    }
    if (flags & FHCRC)
        at += 2;
    // Skipped fields may reach past the bytes at hand, so length is set only for a header that
    // lies wholly within them.
    if (at > n)
        return HEADER_INCOMPLETE;
    length = at;
    return HEADER_COMPLETE;
}

// The lowest byte comes first: 78 56 34 12 gives 0x12345678.
uint32_t le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

struct compress_gz::State {
    z_stream strm;
    // These record which zlib End call stop() owes; each is set only after its Init call
    // succeeded.
    bool inflating = false, deflating = false;
    // A reader allocates only in and a writer only out.
    std::unique_ptr<unsigned char[]> in, out;
    bool input_ended = false;
    bool pass_through = false;
    // Covers the uncompressed bytes of the current member and is carried across calls.
    uint32_t crc = 0;
    uint64_t length = 0; // uncompressed bytes written
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
};

compress_gz::compress_gz(io_stream *source) : compress_gz(source, "r") {}

// A null mode becomes an empty one, which names no direction, so start() sets Z_STREAM_ERROR.
compress_gz::compress_gz(io_stream *source, const char *mode) : compress(source), mode_(mode ? mode : "") {
    start();
}

compress_gz::~compress_gz() {
    // A writer that was never closed is finished here, while the source still exists, because
    // close() writes the remaining data and the trailer to it.
    if (direction_ == 'w' && state_ && !closed_ && close() != 0)
        Log(LOG_SUMMARY) << "Closing a gzip stream failed (error " << error()
                         << "): the file is incomplete" << endLog;
    stop();
    release_source();
}

void compress_gz::stop() {
    if (state_) {
        if (state_->inflating)
            inflateEnd(&state_->strm);
        if (state_->deflating)
            deflateEnd(&state_->strm);
    }
    state_.reset();
}

void compress_gz::start() {
    // seek() restarts a live stream, so the old zlib state has to be released before a new one
    // replaces it.
    stop();
    discard_lookahead();
    status_ = 0;
    error_ = 0;
    finished_ = false;
    closed_ = false;
    finish_result_ = 0;
    direction_ = 0;
    state_.reset(new (std::nothrow) State);
    if (!state_) {
        status_ = Z_MEM_ERROR;
        return;
    }
    State &st = *state_;
    std::memset(&st.strm, 0, sizeof st.strm);
    st.crc = crc32(0, nullptr, 0);
    // Later letters override earlier ones and unknown ones are ignored: "wb9f" selects writing,
    // level 9 and the filtered strategy.
    for (char c : mode_) {
        if (c == 'r')
            direction_ = 'r';
        else if (c == 'w' || c == 'a')
            direction_ = 'w';
        else if (c >= '0' && c <= '9')
            st.level = c - '0';
        else if (c == 'f')
            st.strategy = Z_FILTERED;
        else if (c == 'h')
            st.strategy = Z_HUFFMAN_ONLY;
    }
    if (!source_ || !direction_) {
        stop();
        status_ = Z_STREAM_ERROR;
        return;
    }
    if (direction_ == 'w') {
        st.out.reset(new (std::nothrow) unsigned char[buffer_size]);
        // Negative window bits make zlib emit bare deflate data, which is why the header below and
        // the trailer in finish() are written by hand.
        if (!st.out || deflateInit2(&st.strm, st.level, Z_DEFLATED, -MAX_WBITS, 8, st.strategy) != Z_OK) {
            stop();
            status_ = Z_STREAM_ERROR;
            return;
        }
        st.deflating = true;
        st.strm.next_out = st.out.get();
        st.strm.avail_out = buffer_size;
        static const unsigned char header[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x0B};
        // A failed header write is kept in status_, so the first write() of data returns -1.
        if (source_->write(header, sizeof header) != static_cast<ssize_t>(sizeof header))
            status_ = Z_ERRNO;
        return;
    }
    st.in.reset(new (std::nothrow) unsigned char[buffer_size]);
    if (!st.in || inflateInit2(&st.strm, -MAX_WBITS) != Z_OK) {
        stop();
        status_ = Z_STREAM_ERROR;
        return;
    }
    st.inflating = true;
    // fill_input() moves unread bytes from next_in, so it must point into the buffer even while
    // that is empty.
    st.strm.next_in = st.in.get();
    st.strm.avail_in = 0;
    parse_first_header();
}

bool compress_gz::member_follows(const unsigned char *data, size_t n) {
    if (n >= 2 && data[0] == 0x1F && data[1] == 0x8B)
        return true;
    // An empty source counts as a stream that has ended. Any other start, even a single byte, is
    // passed through.
    if (n == 0)
        status_ = status_stream_end;
    else
        state_->pass_through = true;
    return false;
}

// The first header is judged from peeked bytes, so a source that turns out not to hold a usable
// gzip member is left exactly as it was (detection relies on that).
void compress_gz::parse_first_header() {
    // Decompressors peek at most 512 bytes; other sources are asked for more when needed.
    size_t limit = dynamic_cast<compress *>(source_) ? size_t(LOOKAHEAD_SIZE) : longest_header;
    // The first look is 512 bytes. When the source is itself a decompressor the limit is the same,
    // so there is no second, larger peek.
    size_t want = std::min<size_t>(LOOKAHEAD_SIZE, limit);
    std::unique_ptr<unsigned char[]> buf;
    for (;;) {
        buf.reset(new (std::nothrow) unsigned char[want]);
        if (!buf) {
            status_ = Z_MEM_ERROR;
            return;
        }
        ssize_t got = source_->peek(buf.get(), want);
        if (got < 0) {
            status_ = Z_ERRNO;
            return;
        }
        size_t n = static_cast<size_t>(got);
        // Nothing has been consumed yet, so pass-through starts with the source's very first byte.
        if (!member_follows(buf.get(), n))
            return;
        size_t length = 0;
        HeaderScan scan = scan_header(buf.get(), n, length);
        if (scan == HEADER_BAD) {
            status_ = Z_DATA_ERROR;
            return;
        }
        if (scan == HEADER_COMPLETE) {
            // Consume the header itself; the deflate data follows.
            size_t skipped = 0;
            // Only a complete header is consumed. It fits in buf because length is at most the n
            // bytes just peeked, and each read may overwrite the last since the content is no
            // longer needed.
            while (skipped < length) {
                ssize_t r = source_->read(buf.get(), length - skipped);
                if (r <= 0) {
                    status_ = Z_ERRNO;
                    return;
                }
                skipped += static_cast<size_t>(r);
            }
            return;
        }
        // Fewer bytes than asked for means that a larger peek would not help either.
        if (n < want || want >= limit) {
            // The data ends inside the header, or the header is implausibly long.
            status_ = Z_DATA_ERROR;
            return;
        }
        // The peeks grow from 512 to 4096, 32768 and 262144 bytes, and then to the limit of
        // 1048576.
        want = std::min(want * 8, limit);
    }
}

// Makes at least `want` input bytes available unless the source ends first; the count available.
size_t compress_gz::fill_input(size_t want) {
    State &st = *state_;
    z_stream &s = st.strm;
    if (s.avail_in >= want || st.input_ended)
        return s.avail_in;
    // Unread bytes move to the front to make room behind them: with 3 bytes left and want = 8, the
    // read may add up to 16381. Callers must not ask for more than buffer_size, or the loop could
    // never be satisfied.
    std::memmove(st.in.get(), s.next_in, s.avail_in);
    s.next_in = st.in.get();
    // A source may return fewer bytes than asked, so reading repeats until want is reached.
    while (s.avail_in < want && !st.input_ended) {
        ssize_t got = source_->read(st.in.get() + s.avail_in, buffer_size - s.avail_in);
        if (got <= 0) {
            st.input_ended = true;
            // A source can also report its failure through error() after a read of 0, which would
            // otherwise look like a normal end.
            if (got < 0 || source_->error())
                status_ = Z_ERRNO;
            break;
        }
        s.avail_in += static_cast<unsigned>(got);
    }
    return s.avail_in;
}

// After a member's trailer: another member, or the end (other bytes are ignored, with a log line).
void compress_gz::next_member_header() {
    State &st = *state_;
    z_stream &s = st.strm;
    size_t have = fill_input(2);
    if (status_ != 0)
        return;
    if (have == 0) {
        status_ = status_stream_end;
        return;
    }
    if (have < 2 || s.next_in[0] != 0x1F || s.next_in[1] != 0x8B) {
        // As gzip does: what follows the last member is no data of the stream.
        Log(LOG_SUMMARY) << "Ignoring bytes after the last gzip member" << endLog;
        s.avail_in = 0;
        status_ = status_stream_end;
        return;
    }
    size_t length = 0;
    HeaderScan scan = scan_header(s.next_in, fill_input(buffer_size), length);
    if (status_ != 0)
        return;
    if (scan != HEADER_COMPLETE) {
        // Headers longer than the input buffer do not occur in practice.
        status_ = Z_DATA_ERROR;
        return;
    }
    s.next_in += length;
    s.avail_in -= static_cast<unsigned>(length);
    // The reset keeps the input position, so inflating continues right behind the header. The CRC
    // starts over because each member has its own.
    inflateReset(&s);
    st.crc = crc32(0, nullptr, 0);
}

ssize_t compress_gz::pass_through(unsigned char *out, size_t n) {
    z_stream &s = state_->strm;
    // Bytes already in the input buffer precede the source's next ones, so they go out first.
    size_t done = std::min<size_t>(n, s.avail_in);
    std::memcpy(out, s.next_in, done);
    s.next_in += done;
    s.avail_in -= static_cast<unsigned>(done);
    if (done < n && !state_->input_ended) {
        ssize_t got = source_->read(out + done, n - done);
        if (got < 0) {
            status_ = Z_ERRNO;
            // Bytes already copied are returned now; the stored status fails the next call.
            return done ? static_cast<ssize_t>(done) : -1;
        }
        if (got == 0)
            state_->input_ended = true;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

ssize_t compress_gz::decode(void *buffer, size_t n) {
    // A writer, or a reader whose start failed, cannot decode. A more specific error already in
    // status_ is kept.
    if (direction_ != 'r' || !state_) {
        if (status_ == 0 || status_ == status_stream_end)
            status_ = Z_STREAM_ERROR;
        return -1;
    }
    if (status_ == status_stream_end)
        return 0;
    if (status_ != 0)
        return -1;
    auto *out = static_cast<unsigned char *>(buffer);
    if (state_->pass_through)
        return pass_through(out, n);
    State &st = *state_;
    z_stream &s = st.strm;
    // z_stream counts in 32 bits; the caller asks again for the rest.
    n = std::min<size_t>(n, 0x40000000);
    s.next_out = out;
    s.avail_out = static_cast<uInt>(n);
    // Marks the first output byte that the running CRC does not cover yet.
    unsigned char *crc_from = out;
    while (s.avail_out > 0 && status_ == 0 && !st.pass_through) {
        if (s.avail_in == 0) {
            fill_input(1);
            if (status_ != 0)
                break;
            if (s.avail_in == 0) {
                // The data ends inside a member: an error, not a quiet end.
                status_ = Z_BUF_ERROR;
                break;
            }
        }
        int rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // If one call yields 100 bytes of one member and 50 of the next, the first CRC takes
            // bytes 0 to 99 and the second starts at 100.
            st.crc = crc32(st.crc, crc_from, static_cast<uInt>(s.next_out - crc_from));
            crc_from = s.next_out;
            // The trailer is eight bytes, the CRC and then the length, and may straddle two reads
            // of the source.
            if (fill_input(8) < 8) {
                if (status_ == 0)
                    status_ = Z_BUF_ERROR;
                break;
            }
            if (le32(s.next_in) != st.crc) {
                status_ = Z_DATA_ERROR;
                break;
            }
            s.next_in += 8;
            s.avail_in -= 8;
            next_member_header();
            continue;
        }
        // inflate() merely ran out of input; the next round refills the buffer or finds the data
        // cut short.
        if (rc == Z_BUF_ERROR && s.avail_in == 0)
            continue;
        if (rc != Z_OK) {
            // Z_NEED_DICT is positive and no failure code in zlib, so it is turned into a data
            // error.
            status_ = rc == Z_NEED_DICT ? Z_DATA_ERROR : rc;
            break;
        }
    }
    // The member may continue in the next call, so what it produced so far is added before the
    // caller's buffer is left behind.
    st.crc = crc32(st.crc, crc_from, static_cast<uInt>(s.next_out - crc_from));
    size_t produced = static_cast<size_t>(s.next_out - out);
    if (st.pass_through && status_ == 0 && produced < n) {
        ssize_t more = pass_through(out + produced, n - produced);
        if (more > 0)
            produced += static_cast<size_t>(more);
    }
    // Bytes decoded before an error or the end are returned first; the status takes effect on the
    // next call.
    if (produced == 0 && status_ != 0)
        return status_ == status_stream_end ? 0 : -1;
    return static_cast<ssize_t>(produced);
}

int compress_gz::flush_output(size_t bytes) {
    if (bytes == 0)
        return 0;
    ssize_t put = source_->write(state_->out.get(), bytes);
    // A short write counts as a failure, since the missing bytes would leave a gap in the deflate
    // data.
    if (put != static_cast<ssize_t>(bytes)) {
        status_ = Z_ERRNO;
        return -1;
    }
    return 0;
}

ssize_t compress_gz::write(const void *buffer, size_t n) {
    if (closed_)
        return 0;
    if (direction_ != 'w' || !state_ || finished_) {
        if (status_ == 0)
            status_ = Z_STREAM_ERROR;
        return -1;
    }
    if (status_ != 0)
        return -1;
    State &st = *state_;
    z_stream &s = st.strm;
    auto *in = static_cast<const unsigned char *>(buffer);
    size_t left = n;
    while (left > 0 && status_ == 0) {
        // zlib counts in 32 bits, so larger buffers go in as pieces of at most 1 GiB.
        uInt chunk = static_cast<uInt>(std::min<size_t>(left, 0x40000000));
        s.next_in = const_cast<Bytef *>(in);
        s.avail_in = chunk;
        while (s.avail_in > 0) {
            int rc = deflate(&s, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible for now and does not end the
            // stream.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                status_ = rc;
                break;
            }
            // Compressed bytes reach the source only when the buffer is full; the rest waits for
            // finish().
            if (s.avail_out == 0) {
                if (flush_output(buffer_size) != 0)
                    break;
                s.next_out = st.out.get();
                s.avail_out = buffer_size;
            }
        }
        // CRC and length must cover exactly the bytes that deflate took, even when the loop broke
        // off early.
        size_t consumed = chunk - s.avail_in;
        st.crc = crc32(st.crc, in, static_cast<uInt>(consumed));
        st.length += consumed;
        in += consumed;
        left -= consumed;
        if (consumed < chunk)
            break;
    }
    // A failure before any input was consumed gives -1; after that the count taken so far is
    // returned.
    if (left == n && n > 0)
        return -1;
    return static_cast<ssize_t>(n - left);
}

int compress_gz::finish() {
    if (direction_ != 'w' || !state_)
        return -1;
    // The trailer must be written just once, so later calls only repeat the first result.
    if (finished_)
        return finish_result_;
    finished_ = true;
    State &st = *state_;
    z_stream &s = st.strm;
    s.next_in = nullptr;
    s.avail_in = 0;
    // An earlier write error skips the loop, so no trailer follows damaged data and the result is
    // -1.
    while (status_ == 0) {
        int rc = deflate(&s, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            status_ = rc;
            break;
        }
        // The first round also flushes what write() left in the buffer. Z_OK means that more
        // output is pending, so the loop repeats until Z_STREAM_END.
        if (flush_output(buffer_size - s.avail_out) != 0)
            break;
        s.next_out = st.out.get();
        s.avail_out = buffer_size;
        if (rc == Z_STREAM_END) {
            unsigned char trailer[8];
            // The trailer holds the length modulo 2^32: 5368709120 bytes (5 GiB) are stored as
            // 1073741824.
            uint32_t len = static_cast<uint32_t>(st.length);
            for (int i = 0; i < 4; ++i) {
                // The lowest byte goes first, the order that le32() reads back.
                trailer[i] = static_cast<unsigned char>(st.crc >> (8 * i));
                trailer[4 + i] = static_cast<unsigned char>(len >> (8 * i));
            }
            if (source_->write(trailer, sizeof trailer) != static_cast<ssize_t>(sizeof trailer) ||
                source_->error())
                status_ = Z_ERRNO;
            break;
        }
    }
    finish_result_ = status_ == 0 ? 0 : -1;
    return finish_result_;
}

int compress_gz::close() {
    if (closed_)
        return finish_result_;
    closed_ = true;
    // Finishing comes before the source is closed, because it still writes to it.
    int rc = direction_ == 'w' ? finish() : 0;
    if (direction_ == 'r') {
        // Nothing more is read once the source is closed.
        discard_lookahead();
        // A later read then returns 0 instead of touching the closed source; an earlier error
        // stays visible.
        if (status_ == 0)
            status_ = status_stream_end;
    }
    // A disowned source belongs to someone else again and stays open, as with every decompressor.
    if (owns_source_ && source_ && source_->close() != 0) {
        // The first error wins over a failure to close.
        if (status_ == 0 || status_ == status_stream_end)
            status_ = Z_ERRNO;
        rc = -1;
    }
    finish_result_ = rc;
    return rc;
}

int64_t compress_gz::tell() { throw new std::logic_error("compress_gz::tell is not implemented"); }

int compress_gz::seek(int64_t offset, int whence) {
    if (offset != 0 || whence != IO_SEEK_SET)
        throw new std::logic_error("compress_gz::seek is not implemented");
    if (direction_ == 'w')
        return -1;
    // The source is rewound before start(), which peeks at it for the first header.
    int rc = source_ ? source_->seek(0, IO_SEEK_SET) : -1;
    if (rc != 0) {
        status_ = Z_ERRNO;
        return rc ? rc : -1;
    }
    start();
    // start() returns nothing, so its outcome is read from error().
    return error() ? -1 : 0;
}

int compress_gz::error() {
    // error_ holds what the base class reports, such as 12 for an oversized peek, and goes before
    // the zlib status.
    if (error_)
        return error_;
    // Reaching the end is no error, although status_ is not 0 then.
    if (status_ == 0 || status_ == status_stream_end)
        return 0;
    return status_;
}
