// xz and lzma-alone decoding on liblzma, with a 1 GiB memory limit for the decoder.
#include "streams/compress_xz.h"

#include "core/log.h"
#include "streams/decode_buffer.h"

extern "C" {
#include <lzma.h>
}

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Picks a decoder from the source's first bytes, then runs liblzma over the source piece by piece
// as callers ask for data. The constructor and seek() both go through init_decoder(), which leaves
// either a started decoder or an error number in error_. decode() refuses to run once error_ is
// set and otherwise lets decode_buffer::fill() drive a lambda that makes one lzma_code call at a
// time. State holds the liblzma stream, both buffers and the end flag, and is replaced as a whole
// on every restart.
const uint64_t memory_limit = 0x40000000; // 1 GiB
const size_t buffer_size = 64 * 1024;
const unsigned char xz_magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

// Logs a liblzma failure and answers the stream error number for it.
int report_lzma_error(lzma_ret rc) {
    switch (rc) {
    case LZMA_MEM_ERROR:
        log_summary_printf("Lzma library error: Cannot allocate memory\n");
        return 12;
    case LZMA_MEMLIMIT_ERROR:
        log_summary_printf("Lzma library error: Out of memory\n");
        return 12;
    case LZMA_FORMAT_ERROR:
        log_summary_printf("Lzma library error: format not recognized\n");
        return 22;
    case LZMA_OPTIONS_ERROR:
        log_summary_printf("Lzma library error: Invalid options\n");
        return 22;
    case LZMA_DATA_ERROR:
        log_summary_printf("Lzma library error: Corrupted input data\n");
        return 22;
    // liblzma answers this when repeated calls can neither take input nor give output, which is
    // how a source cut short inside a stream shows up here.
    case LZMA_BUF_ERROR:
        log_summary_printf("Lzma library error: No progress is possible\n");
        return 22;
    case LZMA_PROG_ERROR:
        log_summary_printf("Lzma library error: Internal error\n");
        return 22;
    default:
        log_summary_printf("Lzma decompression failed:  Unknown error %d\n", static_cast<int>(rc));
        return 22;
    }
}

} // namespace

struct compress_xz::State {
    lzma_stream strm = LZMA_STREAM_INIT;
    // Set only once a decoder was set up successfully; end_decoder() calls lzma_end only then.
    bool started = false;
    decode_buffer buffer;
    bool ended = false;
};

compress_xz::compress_xz(io_stream *source) : compress(source) {
    if (source_usable())
        init_decoder();
}

compress_xz::~compress_xz() {
    end_decoder();
    release_source();
}

// Safe to call with no state, as the first init_decoder() does. lzma_end has to come before the
// reset, because State has no destructor that would free liblzma's own memory.
void compress_xz::end_decoder() {
    if (state_ && state_->started)
        lzma_end(&state_->strm);
    state_.reset();
    format_ = FORMAT_NONE;
}

void compress_xz::init_decoder() {
    end_decoder();
    state_.reset(new (std::nothrow) State);
    if (!state_ || !state_->buffer.allocate(buffer_size, buffer_size)) {
        state_.reset();
        error_ = 12;
        return;
    }
    unsigned char head[14];
    // Cleared so that a short peek which sets no errno is reported as 5 and not as some older
    // error.
    errno = 0;
    // Six bytes are enough to recognise xz; the longer lzma-alone check asks for 14 only when the
    // magic does not match, so a very short xz source is not turned away for its length.
    ssize_t got = source_->peek(head, 6);
    if (got < 6) {
        error_ = errno ? errno : 5;
        return;
    }
    lzma_ret rc;
    if (std::memcmp(head, xz_magic, sizeof xz_magic) == 0) {
        format_ = FORMAT_XZ;
        // With LZMA_CONCATENATED the decoder goes on into a following stream and reports
        // LZMA_STREAM_END only after it has been given LZMA_FINISH, which decode() passes once the
        // source is used up.
        rc = lzma_stream_decoder(&state_->strm, memory_limit, LZMA_CONCATENATED);
    } else {
        errno = 0;
        got = source_->peek(head, sizeof head);
        if (got < static_cast<ssize_t>(sizeof head)) {
            error_ = errno ? errno : 5;
            return;
        }
        if (lzma_alone_score(head, sizeof head) == 0) {
            error_ = 22;
            return;
        }
        format_ = FORMAT_LZMA_ALONE;
        rc = lzma_alone_decoder(&state_->strm, memory_limit);
    }
    if (rc != LZMA_OK) {
        format_ = FORMAT_NONE;
        error_ = rc == LZMA_MEM_ERROR ? 12 : 22;
        return;
    }
    state_->started = true;
}

ssize_t compress_xz::write(const void *, size_t) {
    throw new std::logic_error("compress_xz::write is not implemented");
}

int64_t compress_xz::tell() { throw new std::logic_error("compress_xz::tell is not implemented"); }

int compress_xz::seek(int64_t offset, int whence) {
    if (offset != 0 || whence != IO_SEEK_SET)
        throw new std::logic_error("compress_xz::seek is not implemented");
    // The old decoder goes first, so if the rewind fails no state is left and a later decode()
    // fails too, with error 9 unless another error is already set.
    end_decoder();
    if (int rc = rewind_source())
        return rc;
    init_decoder();
    return error_ ? -1 : 0;
}

ssize_t compress_xz::decode(void *buffer, size_t n) {
    if (error_)
        return -1;
    if (!state_ || format_ == FORMAT_NONE) {
        error_ = 9;
        return -1;
    }
    if (n == 0)
        return 0;
    State &st = *state_;
    decode_buffer &buf = st.buffer;
    int failure = 0;
    // Runs lzma_code once. The stream's pointers are set afresh each time because the input buffer
    // may have been refilled and the target may switch between the caller's memory and the output
    // buffer.
    auto step = [&](const decode_buffer::target &target) -> size_t {
        lzma_stream &s = st.strm;
        s.next_in = buf.in.get() + buf.in_used;
        s.avail_in = buf.in_fill - buf.in_used;
        s.next_out = target.data;
        s.avail_out = target.room;
        lzma_ret rc = lzma_code(&s, buf.input_ended ? LZMA_FINISH : LZMA_RUN);
        // avail_in is what liblzma left over: with 65536 bytes filled and 536 left, in_used
        // becomes 65000 and the next step goes on from there.
        buf.in_used = buf.in_fill - s.avail_in;
        if (rc == LZMA_STREAM_END)
            st.ended = true;
        else if (rc != LZMA_OK)
            // What was decoded before the failure is still handed out; the error fails the
            // next call.
            failure = report_lzma_error(rc);
        return target.room - s.avail_out;
    };
    size_t done = buf.fill(static_cast<uint8_t *>(buffer), n, source_, st.ended, failure, step);
    if (failure)
        error_ = failure;
    if (error_ && done == 0)
        return -1;
    return static_cast<ssize_t>(done);
}
