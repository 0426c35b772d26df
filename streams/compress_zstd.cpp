// zstd decoding on libzstd's streaming decoder. Every frame of the data is decoded, one after
// the other, as zstd -dc does: bytes after a frame that begin no frame are corrupt data.
#include "streams/compress_zstd.h"

#include "streams/decode_buffer.h"

// For ZSTD_getFrameHeader and ZSTD_d_stableOutBuffer; the library is linked statically.
#define ZSTD_STATIC_LINKING_ONLY
extern "C" {
#include <zstd.h>
}

#include <new>
#include <stdexcept>

struct compress_zstd::State {
    ZSTD_DStream *dstream = nullptr;
    decode_buffer buffer;
    // A frame has ended and no further one has begun (data without any frame is cut short).
    bool frame_complete = false;
    // The last frame ended and the source holds nothing more.
    bool finished = false;

    ~State() {
        if (dstream)
            ZSTD_freeDStream(dstream);
    }
};

compress_zstd::compress_zstd(io_stream *source) : compress(source) {
    if (!source_usable())
        return;
    unsigned char head[ZSTD_FRAMEHEADERSIZE_MAX];
    ssize_t got = source_->peek(head, sizeof head);
    ZSTD_frameHeader header;
    if (got > 0 && ZSTD_getFrameHeader(&header, head, static_cast<size_t>(got)) == 0 &&
        header.frameType == ZSTD_frame && header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN &&
        header.frameContentSize <= static_cast<unsigned long long>(INT64_MAX))
        announced_ = static_cast<int64_t>(header.frameContentSize);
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
    if (!st.buffer.allocate(ZSTD_DStreamInSize(), ZSTD_DStreamOutSize()))
        error_ = 12;
}

ssize_t compress_zstd::write(const void *, size_t) {
    throw new std::logic_error("compress_zstd::write is not implemented");
}

int64_t compress_zstd::tell() { throw new std::logic_error("compress_zstd::tell is not implemented"); }

int64_t compress_zstd::announced_size() { return announced_; }

int compress_zstd::seek(int64_t offset, int whence) {
    if (offset != 0 || whence != IO_SEEK_SET)
        throw new std::logic_error("compress_zstd::seek is not implemented");
    state_.reset();
    if (int rc = rewind_source())
        return rc;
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
    decode_buffer &buf = st.buffer;
    int failure = 0;
    auto step = [&](const decode_buffer::target &target) -> size_t {
        ZSTD_outBuffer ob = {target.data, target.room, 0};
        ZSTD_inBuffer ib = {buf.in.get(), buf.in_fill, buf.in_used};
        size_t rc = ZSTD_decompressStream(st.dstream, &ob, &ib);
        bool consumed = ib.pos != buf.in_used;
        buf.in_used = ib.pos;
        bool input_left = buf.in_used != buf.in_fill || !buf.input_ended;
        if (ZSTD_isError(rc)) {
            failure = 22;
        } else if (rc == 0) {
            // One frame ended; the next one, if any, starts with the input that follows.
            st.frame_complete = true;
        } else if (consumed || ob.pos != 0) {
            st.frame_complete = false;
        } else if (!input_left && !st.frame_complete) {
            // The decoder may still hold output when it filled the buffer; only no output with
            // no input left at the end of the source means the frame was cut short.
            failure = 5;
        }
        st.finished = st.frame_complete && !input_left && !failure;
        return ob.pos;
    };
    size_t done = buf.fill(static_cast<uint8_t *>(buffer), n, source_, st.finished, failure, step);
    if (failure)
        error_ = failure;
    if (error_ && done == 0)
        return -1;
    return static_cast<ssize_t>(done);
}

ssize_t compress_zstd::decode_directly(unsigned char *out, size_t room,
                                       const std::function<bool(size_t)> &progress) {
    if (!state_ || error_ || announced_ <= 0 || static_cast<uint64_t>(announced_) > room)
        return 0;
    State &st = *state_;
    decode_buffer &buf = st.buffer;
    // Only a decoder that has not started: the first frame begins the input.
    if (buf.in_fill != 0 || buf.input_ended || buf.out_fill != 0)
        return 0;
    // With a stable output buffer libzstd decodes every block straight into it, reading its
    // matches from there too, instead of through a window of its own and a copy out of it. It
    // checks that the buffer holds the whole frame and stays the same from call to call.
    if (ZSTD_isError(ZSTD_DCtx_setParameter(st.dstream, ZSTD_d_stableOutBuffer, 1)))
        return 0;
    ZSTD_outBuffer ob = {out, static_cast<size_t>(announced_), 0};
    for (;;) {
        if (!buf.refill(source_)) {
            error_ = 5;
            return -1;
        }
        ZSTD_inBuffer ib = {buf.in.get(), buf.in_fill, buf.in_used};
        const size_t before = ob.pos;
        size_t rc = ZSTD_decompressStream(st.dstream, &ob, &ib);
        const bool consumed = ib.pos != buf.in_used;
        buf.in_used = ib.pos;
        if (ZSTD_isError(rc)) {
            error_ = 22;
            return -1;
        }
        if (rc == 0) {
            st.frame_complete = true;
            progress(ob.pos);
            break;
        }
        if (!consumed && ob.pos == before && buf.in_used == buf.in_fill && buf.input_ended) {
            // The source ended inside the frame.
            error_ = 5;
            return -1;
        }
        if (ob.pos != before && !progress(ob.pos)) {
            // Stopped inside the frame, whose rest would need this same buffer: the decoder
            // decodes nothing more (error 4).
            error_ = 4;
            return static_cast<ssize_t>(ob.pos);
        }
    }
    // What follows the frame goes through the decoder's own buffer again; allowed between frames.
    ZSTD_DCtx_setParameter(st.dstream, ZSTD_d_stableOutBuffer, 0);
    st.finished = buf.in_used == buf.in_fill && buf.input_ended;
    return static_cast<ssize_t>(ob.pos);
}
