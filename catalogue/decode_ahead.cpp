// Decoding an index on a thread of its own while its text is read.
#include "catalogue/decode_ahead.h"

#include "core/catch_all.h"
#include "streams/compress.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// The text is read from the decoder in blocks this large: a decompressor serves a request of at
// least its own output buffer's size without going through that buffer, and the reader waits
// for one block at the most.
constexpr size_t BLOCK = 1 << 20;
// The largest announced size given one block up front. A frame header is only a claim until the
// frame has been decoded: a few bytes announcing gigabytes would otherwise have that much memory
// committed before the first block fails to match. Larger text goes through BLOCK-sized pieces.
constexpr uint64_t WHOLE_LIMIT = uint64_t(1) << 30;

} // namespace

io_stream_decode_ahead::io_stream_decode_ahead(std::unique_ptr<io_stream> decoder, int64_t expected)
    : decoder_(std::move(decoder)), expected_(expected), mtime_(decoder_ ? decoder_->mod_time() : 0) {
    try {
        thread_ = std::thread([this] { run_guarded("ini-decode", [this] { decode_all(); }); });
    } catch (const std::system_error &) {
        // No thread for it: everything is decoded before the first byte is read.
        decode_all();
    }
}

io_stream_decode_ahead::~io_stream_decode_ahead() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    if (thread_.joinable())
        thread_.join();
}

void io_stream_decode_ahead::decode_all() {
    int error = 0;
    bool at_end = false;
    // Text whose size is announced goes into one block of that size, which a decompressor may
    // fill itself (zstd writes its frame there instead of through a window of its own, half the
    // memory traffic beside the parse that reads the text).
    auto *decompressor = dynamic_cast<compress *>(decoder_.get());
    if (decompressor && expected_ > 0 && static_cast<uint64_t>(expected_) <= WHOLE_LIMIT) {
        const size_t size = static_cast<size_t>(expected_);
        std::unique_ptr<unsigned char[]> whole(new (std::nothrow) unsigned char[size]);
        if (whole) {
            unsigned char *text = whole.get();
            {
                std::lock_guard<std::mutex> guard(mutex_);
                chunks_.push_back(Chunk{std::move(whole), 0});
            }
            auto arrived = [this](size_t count) {
                std::lock_guard<std::mutex> guard(mutex_);
                chunks_.front().length = count;
                length_ = static_cast<int64_t>(count);
                arrived_.notify_all();
                return !stop_;
            };
            ssize_t got = decompressor->decode_into(text, size, arrived);
            if (got < 0)
                error = decompressor->error() ? decompressor->error() : EIO;
            std::lock_guard<std::mutex> guard(mutex_);
            // Data that ends early ends here; a full block may be followed by further frames.
            at_end = got < 0 || stop_ || static_cast<size_t>(got) < size;
        }
    }
    while (!at_end) {
        std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[BLOCK]);
        if (!block) {
            error = ENOMEM;
            break;
        }
        // A block is filled before the reader sees it: a source that answers in small pieces
        // does not take a block for each.
        size_t filled = 0;
        while (filled < BLOCK) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                at_end = stop_;
            }
            if (at_end)
                break;
            ssize_t got = decoder_ ? decoder_->read(block.get() + filled, BLOCK - filled) : -1;
            if (got <= 0) {
                if (got < 0 || (decoder_ && decoder_->error() != 0))
                    error = decoder_ && decoder_->error() ? decoder_->error() : EIO;
                at_end = true;
                break;
            }
            filled += static_cast<size_t>(got);
        }
        if (filled == 0)
            continue;
        std::lock_guard<std::mutex> guard(mutex_);
        chunks_.push_back(Chunk{std::move(block), filled});
        length_ += static_cast<int64_t>(filled);
        arrived_.notify_all();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    ended_ = true;
    decode_error_ = error;
    arrived_.notify_all();
}

int io_stream_decode_ahead::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [this] { return ended_; });
    return decode_error_;
}

int io_stream_decode_ahead::set_mod_time(int64_t mtime) {
    std::lock_guard<std::mutex> guard(mutex_);
    mtime_ = mtime;
    return 0;
}

int64_t io_stream_decode_ahead::mod_time() {
    std::lock_guard<std::mutex> guard(mutex_);
    return mtime_;
}

unsigned io_stream_decode_ahead::mode() {
    return 0;
}

int64_t io_stream_decode_ahead::size() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_)
        return length_;
    if (expected_ >= 0)
        return std::max(expected_, length_);
    arrived_.wait(lock, [this] { return ended_; });
    return length_;
}

size_t io_stream_decode_ahead::copy_out(unsigned char *out, size_t n, bool advance) {
    size_t chunk = chunk_, offset = offset_, copied = 0;
    while (copied < n && chunk < chunks_.size()) {
        const Chunk &c = chunks_[chunk];
        if (offset == c.length) {
            // The last chunk may still grow: the reader stays at its end.
            if (chunk + 1 == chunks_.size())
                break;
            ++chunk;
            offset = 0;
            continue;
        }
        size_t take = std::min(n - copied, c.length - offset);
        std::memcpy(out + copied, c.data.get() + offset, take);
        copied += take;
        offset += take;
    }
    if (advance) {
        chunk_ = chunk;
        offset_ = offset;
        position_ += static_cast<int64_t>(copied);
    }
    return copied;
}

ssize_t io_stream_decode_ahead::read(void *buffer, size_t n) {
    if (n == 0)
        return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [this] { return ended_ || length_ > position_; });
    if (length_ == position_) {
        if (decode_error_) {
            errno_ = decode_error_;
            return -1;
        }
        return 0;
    }
    return static_cast<ssize_t>(copy_out(static_cast<unsigned char *>(buffer), n, true));
}

ssize_t io_stream_decode_ahead::write(const void *, size_t) {
    std::lock_guard<std::mutex> guard(mutex_);
    errno_ = EBADF;
    return -1;
}

ssize_t io_stream_decode_ahead::peek(void *buffer, size_t n) {
    if (n == 0)
        return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for all n bytes, as a peek of a stream that is already complete would give them.
    arrived_.wait(lock, [this, n] { return ended_ || length_ - position_ >= static_cast<int64_t>(n); });
    if (length_ == position_ && decode_error_) {
        errno_ = decode_error_;
        return -1;
    }
    return static_cast<ssize_t>(copy_out(static_cast<unsigned char *>(buffer), n, false));
}

int64_t io_stream_decode_ahead::tell() {
    std::lock_guard<std::mutex> guard(mutex_);
    return position_;
}

int io_stream_decode_ahead::seek(int64_t offset, int whence) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (whence != IO_SEEK_SET) {
        errno_ = EINVAL;
        return -1;
    }
    const int64_t target = std::max<int64_t>(offset, 0);
    arrived_.wait(lock, [this, target] { return ended_ || length_ >= target; });
    chunk_ = 0;
    offset_ = 0;
    int64_t rest = std::min(target, length_);
    while (chunk_ < chunks_.size()) {
        const int64_t length = static_cast<int64_t>(chunks_[chunk_].length);
        if (rest <= length) {
            offset_ = static_cast<size_t>(rest);
            break;
        }
        rest -= length;
        ++chunk_;
    }
    position_ = std::min(target, length_);
    return 0;
}

int io_stream_decode_ahead::error() {
    std::lock_guard<std::mutex> guard(mutex_);
    return errno_;
}
