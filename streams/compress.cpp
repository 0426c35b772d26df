// Detection of compressed data and the look-ahead shared by every decompressor.
#include "streams/compress.h"

#include "streams/compress_bz.h"
#include "streams/compress_gz.h"
#include "streams/compress_xz.h"
#include "streams/compress_zstd.h"

extern "C" {
#include <zstd.h>
}

#include <algorithm>
#include <cstring>

namespace {

// Picks a decompressor from the first bytes of a source and gives all of them one read and peek
// path. read() empties the look-ahead before it calls the subclass's decode(), while peek() fills
// the look-ahead through that same decode(). decode_into() offers an untouched decoder the
// caller's buffer first and fetches the rest through read(). The base and its subclasses share
// source_, owns_source_ and error_.
const unsigned char xz_magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

bool is_power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

} // namespace

// The bytes are only peeked, so a null result leaves the source where it was. An empty source and
// a failed peek both give null.
io_stream *compress::detect(io_stream *source) {
    if (!source)
        return nullptr;
    unsigned char head[18];
    ssize_t got = source->peek(head, sizeof head);
    if (got <= 0)
        return nullptr;
    size_t n = static_cast<size_t>(got);

    compress *c = nullptr;
    if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B)
        c = new compress_gz(source);
    else if (ZSTD_getFrameContentSize(head, n) != ZSTD_CONTENTSIZE_ERROR)
        c = new compress_zstd(source);
    else if (n >= 3 && std::memcmp(head, "BZh", 3) == 0)
        c = new compress_bz(source);
    else if ((n >= sizeof xz_magic && std::memcmp(head, xz_magic, sizeof xz_magic) == 0) ||
             lzma_alone_score(head, n) > 0)
        c = new compress_xz(source);
    if (!c)
        return nullptr;
    // A constructor can fail although the magic matched, for instance on a bad gzip header.
    // Disowning comes before the delete, or the destructor would delete the caller's source as
    // well.
    if (c->error()) {
        c->disown_source();
        delete c;
        return nullptr;
    }
    return c;
}

// For 5D 00 00 80 00 and eight FF bytes the bonus is 8 + 64 = 72 and the dictionary 0x800000 (8
// MiB), a power of two, so the score is 32 + 72 = 104.
int lzma_alone_score(const unsigned char *h, size_t n) {
    if (n < 14 || h[0] > 224)
        return 0;
    int bonus = 0;
    if (h[0] == 0x5D || h[0] == 0x5E)
        bonus += 8;
    bool unknown_size = true;
    for (int i = 5; i < 13; ++i)
        if (h[i] != 0xFF)
            unknown_size = false;
    if (unknown_size)
        bonus += 64;
    uint32_t dict = uint32_t(h[1]) | uint32_t(h[2]) << 8 | uint32_t(h[3]) << 16 | uint32_t(h[4]) << 24;
    if (is_power_of_two(dict) && dict >= (1u << 12) && dict <= (1u << 27))
        return 32 + bonus;
    const uint32_t mib = 1u << 20;
    // Sizes such as 3 MiB are no power of two and count only when both bonuses were earned.
    if (dict % mib == 0 && dict >= 3 * mib && dict <= 63 * mib && bonus == 72)
        return 104;
    return 0;
}

compress::compress(io_stream *source) : source_(source) {}

compress::~compress() { release_source(); }

bool compress::source_usable() {
    if (source_ && !source_->error())
        return true;
    error_ = 9;
    return false;
}

// Clearing the pointer makes a second call harmless: subclass destructors call this and
// ~compress() calls it again.
void compress::release_source() {
    if (owns_source_)
        delete source_;
    source_ = nullptr;
}

int compress::rewind_source() {
    discard_lookahead();
    error_ = 0;
    int rc = source_ ? source_->seek(0, IO_SEEK_SET) : -1;
    if (rc != 0)
        error_ = source_ && source_->error() ? source_->error() : 9;
    return rc;
}

int compress::set_mod_time(int64_t mtime) { return source_ ? source_->set_mod_time(mtime) : 1; }

int64_t compress::mod_time() { return source_ ? source_->mod_time() : 0; }

unsigned compress::mode() { return source_ ? source_->mode() : 0; }

int64_t compress::size() { return 0; }

ssize_t compress::read(void *buffer, size_t n) {
    auto *out = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    if (lookahead_fill_) {
        done = std::min(n, lookahead_fill_);
        std::memcpy(out, lookahead_, done);
        // With 10 bytes waiting and n = 4, the remaining 6 move to the front, so the look-ahead
        // starts at index 0.
        std::memmove(lookahead_, lookahead_ + done, lookahead_fill_ - done);
        lookahead_fill_ -= done;
        if (done == n)
            return static_cast<ssize_t>(done);
    }
    if (n == 0)
        return 0;
    ssize_t got = decode(out + done, n - done);
    if (got < 0)
        // Bytes already handed over stay valid; the error shows on the next call.
        return done ? static_cast<ssize_t>(done) : -1;
    return static_cast<ssize_t>(done + got);
}

ssize_t compress::peek(void *buffer, size_t n) {
    if (n > LOOKAHEAD_SIZE) {
        error_ = 12;
        return -1;
    }
    while (lookahead_fill_ < n) {
        ssize_t got = decode(lookahead_ + lookahead_fill_, n - lookahead_fill_);
        if (got < 0) {
            // Bytes gathered before the failure are still given out.
            if (!lookahead_fill_)
                return -1;
            break;
        }
        if (got == 0)
            break;
        lookahead_fill_ += static_cast<size_t>(got);
    }
    // An earlier, larger peek may have left more than n bytes here.
    size_t give = std::min(n, lookahead_fill_);
    std::memcpy(buffer, lookahead_, give);
    return static_cast<ssize_t>(give);
}

int compress::error() { return error_; }

int compress::close() { return owns_source_ && source_ ? source_->close() : 0; }

void compress::disown_source() { owns_source_ = false; }

int64_t compress::announced_size() { return -1; }

ssize_t compress::decode_into(unsigned char *out, size_t room, const std::function<bool(size_t)> &progress) {
    size_t done = 0;
    if (lookahead_fill_ == 0 && !error_) {
        bool stopped = false;
        auto relay = [&](size_t count) {
            // The count alone cannot show that progress refused, so the refusal is remembered and
            // the loop below is skipped.
            stopped = !progress(count);
            return !stopped;
        };
        ssize_t direct = decode_directly(out, room, relay);
        if (direct < 0)
            return -1;
        done = static_cast<size_t>(direct);
        if (stopped)
            return direct;
    }
    while (done < room) {
        // Pieces of at most 1 MiB keep the progress calls coming during a large read.
        ssize_t got = read(out + done, std::min<size_t>(room - done, size_t(1) << 20));
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
        if (!progress(done))
            break;
    }
    return static_cast<ssize_t>(done);
}

ssize_t compress::decode_directly(unsigned char *, size_t, const std::function<bool(size_t)> &) { return 0; }
