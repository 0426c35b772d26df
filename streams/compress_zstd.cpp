// zstd decoding on libzstd's streaming decoder.
#include "streams/compress_zstd.h"

extern "C" {
#include <zstd.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

struct compress_zstd::State {
    ZSTD_DStream *dstream = nullptr;
    std::unique_ptr<uint8_t[]> out;
    size_t out_size = 0, out_fill = 0, out_pos = 0;
    std::unique_ptr<uint8_t[]> in;
    size_t in_size = 0, in_fill = 0, in_used = 0;
    bool frame_complete = false;
    bool input_ended = false;

    ~State() {
        if (dstream)
            ZSTD_freeDStream(dstream);
    }
};

compress_zstd::compress_zstd(io_stream *source) : compress(source) {
    if (!source_ || source_->error()) {
        error_ = 9;
        return;
    }
    start_decoder();
}

compress_zstd::~compress_zstd() {
    state_.reset();
    release_source();
}

void compress_zstd::start_decoder() {
    state_.reset(new (std::nothrow) State);
    if (!state_) {
        error_ = 12;
        return;
    }
    State &st = *state_;
    st.dstream = ZSTD_createDStream();
    if (!st.dstream || ZSTD_isError(ZSTD_initDStream(st.dstream))) {
        error_ = 12;
        return;
    }
    st.out_size = ZSTD_DStreamOutSize();
    st.in_size = ZSTD_DStreamInSize();
    st.out.reset(new (std::nothrow) uint8_t[st.out_size]);
    st.in.reset(new (std::nothrow) uint8_t[st.in_size]);
    if (!st.out || !st.in)
        error_ = 12;
}

ssize_t compress_zstd::write(const void *, size_t) {
    throw new std::logic_error("compress_zstd::write is not implemented");
}

int64_t compress_zstd::tell() { throw new std::logic_error("compress_zstd::tell is not implemented"); }

int compress_zstd::seek(int64_t offset, int whence) {
    if (offset != 0 || whence != IO_SEEK_SET)
        throw new std::logic_error("compress_zstd::seek is not implemented");
    state_.reset();
    discard_lookahead();
    error_ = 0;
    int rc = source_ ? source_->seek(0, IO_SEEK_SET) : -1;
    if (rc != 0) {
        error_ = source_ && source_->error() ? source_->error() : 9;
        return rc ? rc : -1;
    }
    start_decoder();
    return error_ ? -1 : 0;
}

ssize_t compress_zstd::decode(void *buffer, size_t n) {
    if (error_)
        return -1;
    if (!state_) {
        error_ = 9;
        return -1;
    }
    if (n == 0)
        return 0;
    State &st = *state_;
    auto *out = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    int failure = 0;
    while (done < n) {
        if (st.out_pos < st.out_fill) {
            size_t take = std::min(n - done, st.out_fill - st.out_pos);
            std::memcpy(out + done, st.out.get() + st.out_pos, take);
            st.out_pos += take;
            done += take;
            continue;
        }
        if (st.frame_complete || failure)
            break;
        if (st.in_used == st.in_fill && !st.input_ended) {
            ssize_t got = source_->read(st.in.get(), st.in_size);
            if (got < 0) {
                failure = 5;
                continue;
            }
            st.in_fill = static_cast<size_t>(got);
            st.in_used = 0;
            if (got == 0)
                st.input_ended = true;
        }
        // Large requests decode straight into the caller's buffer, saving a copy.
        bool direct = n - done >= st.out_size;
        ZSTD_outBuffer ob;
        if (direct) {
            ob = {out + done, n - done, 0};
        } else {
            st.out_fill = st.out_pos = 0;
            ob = {st.out.get(), st.out_size, 0};
        }
        ZSTD_inBuffer ib = {st.in.get(), st.in_fill, st.in_used};
        size_t rc = ZSTD_decompressStream(st.dstream, &ob, &ib);
        st.in_used = ib.pos;
        if (direct)
            done += ob.pos;
        else
            st.out_fill = ob.pos;
        if (ZSTD_isError(rc)) {
            failure = 22;
            continue;
        }
        if (rc == 0) {
            st.frame_complete = true;
            continue;
        }
        // The decoder may still hold output when it filled the buffer; only no output with
        // no input left at the end of the source means the frame was cut short.
        if (ob.pos == 0 && st.input_ended && st.in_used == st.in_fill)
            failure = 5;
    }
    if (failure)
        error_ = failure;
    if (error_ && done == 0)
        return -1;
    return static_cast<ssize_t>(done);
}
