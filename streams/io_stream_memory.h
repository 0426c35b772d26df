// An append-then-read stream held in memory, used for downloaded and decompressed indexes.
#pragma once

#include "streams/io_stream.h"

#include <memory>

class io_stream_memory : public io_stream {
public:
    io_stream_memory();
    ~io_stream_memory() override;

    int set_mod_time(int64_t mtime) override;
    int64_t mod_time() override;
    unsigned mode() override;
    int64_t size() override;
    ssize_t read(void *buffer, size_t n) override;
    // Appends a chunk holding a copy of the bytes; returns n.
    ssize_t write(const void *buffer, size_t n) override;
    // Appends the first `length` bytes of `block` as a chunk of their own, without copying them:
    // the stream owns the block from now on. Nothing is appended when `length` is 0. The position
    // moves to the end, as after write.
    void adopt(std::unique_ptr<unsigned char[]> block, size_t length);
    ssize_t peek(void *buffer, size_t n) override;
    int64_t tell() override;
    // Only whence IO_SEEK_SET is allowed (else error 22 and -1).
    int seek(int64_t offset, int whence) override;
    int error() override;

    // Number of chunks held (one per non-empty write or adopted block).
    size_t chunk_count() const;

private:
    struct Chunk {
        Chunk *next;
        size_t len;
        std::unique_ptr<unsigned char[]> data;
    };
    int errno_ = 0;
    int64_t mtime_ = 0;
    int64_t length_ = 0;
    Chunk *head_ = nullptr;
    Chunk **tail_ = &head_;
    Chunk *current_ = nullptr;
    size_t offset_ = 0;
    int64_t position_ = 0;
};
