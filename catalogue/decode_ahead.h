// The plain text of an index read while it is still being decoded: a thread of its own reads the
// decoder (a decompressing stream) into memory, and the parser reads what has arrived so far, so
// that decompressing and parsing run side by side.
#pragma once

#include "streams/io_stream.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class io_stream_decode_ahead : public io_stream {
public:
    // Starts reading `decoder` (owned) to its end on a new thread. `expected` is the size the
    // data announces (-1 when it announces none). Without a thread the decoder is read to its
    // end here.
    io_stream_decode_ahead(std::unique_ptr<io_stream> decoder, int64_t expected);
    // Stops the decoder after the read it is in and waits for its thread.
    ~io_stream_decode_ahead() override;

    // Waits until the decoder has been read to its end; 0 when it ended cleanly, else its error
    // number (5 when it named none).
    int finish();

    int set_mod_time(int64_t mtime) override;
    int64_t mod_time() override;
    unsigned mode() override;
    // While decoding goes on, the announced size (or the bytes decoded so far, when more);
    // without an announced size, waits for the end. After the end the number of bytes decoded.
    int64_t size() override;
    // Waits until bytes beyond the position have been decoded or decoding has ended. 0 at the
    // end; -1 with error() set once the bytes decoded before a failure have all been read.
    ssize_t read(void *buffer, size_t n) override;
    // Returns -1 with error 9: the text is written by its decoder only.
    ssize_t write(const void *buffer, size_t n) override;
    ssize_t peek(void *buffer, size_t n) override;
    int64_t tell() override;
    // Only IO_SEEK_SET (else error 22 and -1); waits until the target has been decoded, a
    // target beyond the end stands at the end.
    int seek(int64_t offset, int whence) override;
    int error() override;

private:
    struct Chunk {
        std::unique_ptr<unsigned char[]> data;
        size_t length;
    };
    void decode_all();
    // With the lock held: copies up to n bytes from the position; the count.
    size_t copy_out(unsigned char *out, size_t n, bool advance);

    std::unique_ptr<io_stream> decoder_;
    const int64_t expected_;
    int64_t mtime_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Chunk> chunks_;
    int64_t length_ = 0;
    bool ended_ = false;
    bool stop_ = false;
    int decode_error_ = 0;
    // The reader's place: chunk index, offset in it, and position in the text.
    size_t chunk_ = 0;
    size_t offset_ = 0;
    int64_t position_ = 0;
    int errno_ = 0;
    std::thread thread_;
};
