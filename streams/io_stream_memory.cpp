// An in-memory stream: written data is kept as a list of chunks and read back from the start.
#include "streams/io_stream_memory.h"

#include <cerrno>
#include <cstring>

// Keeps written bytes in a singly linked list of chunks and reads them back across chunk borders.
// The read place is held three ways, as current_, offset_ within that chunk and the overall
// position_, and these must change together. Writing appends at the end and moves the read place
// there, so a reader has to seek to 0 first.
io_stream_memory::io_stream_memory() = default;

io_stream_memory::~io_stream_memory() {
    while (head_) {
        Chunk *next = head_->next;
        delete head_;
        head_ = next;
    }
}

int io_stream_memory::set_mod_time(int64_t mtime) {
    mtime_ = mtime;
    return 0;
}

int64_t io_stream_memory::mod_time() {
    return mtime_;
}

unsigned io_stream_memory::mode() {
    return 0;
}

int64_t io_stream_memory::size() {
    return length_;
}

ssize_t io_stream_memory::read(void *buffer, size_t n) {
    unsigned char *out = static_cast<unsigned char *>(buffer);
    size_t copied = 0;
    // With chunks of 3 and 4 bytes, a read of 5 from the start takes 3, steps to the next chunk
    // and takes 2, leaving offset_ 2 and position_ 5.
    while (copied < n && position_ < length_) {
        if (!current_)
            current_ = head_;
        if (offset_ >= current_->len) {
            // Chunks are never empty, and position_ < length_ guarantees a next one.
            current_ = current_->next;
            offset_ = 0;
            continue;
        }
        size_t take = current_->len - offset_;
        if (take > n - copied)
            take = n - copied;
        std::memcpy(out + copied, current_->data.get() + offset_, take);
        copied += take;
        offset_ += take;
        position_ += static_cast<int64_t>(take);
    }
    return static_cast<ssize_t>(copied);
}

ssize_t io_stream_memory::write(const void *buffer, size_t n) {
    if (n == 0)
        return 0;
    // The copy lets the caller reuse its buffer at once; adopt() then takes over the block.
    std::unique_ptr<unsigned char[]> block(new unsigned char[n]);
    std::memcpy(block.get(), buffer, n);
    adopt(std::move(block), n);
    return static_cast<ssize_t>(n);
}

void io_stream_memory::adopt(std::unique_ptr<unsigned char[]> block, size_t length) {
    if (length == 0)
        return;
    Chunk *chunk = new Chunk{nullptr, length, std::move(block)};
    *tail_ = chunk;
    // tail_ holds the address of the link to fill next, at first head_ itself, so the first chunk
    // needs no special case.
    tail_ = &chunk->next;
    length_ += static_cast<int64_t>(length);
    current_ = chunk;
    offset_ = length;
    position_ = length_;
}

// read() moves all three parts of the read place, so all three are put back.
ssize_t io_stream_memory::peek(void *buffer, size_t n) {
    Chunk *saved_chunk = current_;
    size_t saved_offset = offset_;
    int64_t saved_position = position_;
    ssize_t got = read(buffer, n);
    current_ = saved_chunk;
    offset_ = saved_offset;
    position_ = saved_position;
    return got;
}

int64_t io_stream_memory::tell() {
    return position_;
}

int io_stream_memory::seek(int64_t offset, int whence) {
    if (whence != IO_SEEK_SET) {
        errno_ = EINVAL;
        return -1;
    }
    current_ = head_;
    offset_ = 0;
    position_ = 0;
    // Out-of-range offsets are clamped and still succeed.
    int64_t target = offset < 0 ? 0 : (offset > length_ ? length_ : offset);
    // Walk whole chunks, then into the one that holds the target.
    while (current_ && target - position_ >= static_cast<int64_t>(current_->len) && current_->next) {
        position_ += static_cast<int64_t>(current_->len);
        current_ = current_->next;
    }
    if (current_) {
        offset_ = static_cast<size_t>(target - position_);
        position_ = target;
    }
    return 0;
}

int io_stream_memory::error() {
    return errno_;
}

size_t io_stream_memory::chunk_count() const {
    size_t n = 0;
    for (const Chunk *c = head_; c; c = c->next)
        ++n;
    return n;
}
