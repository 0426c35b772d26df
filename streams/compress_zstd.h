// The zstd decompressor: every frame of the source, one after the other.
#pragma once

#include "streams/compress.h"

#include <cstdint>
#include <memory>

class compress_zstd : public compress {
public:
    // Owns `source`; a missing or failed source gives error 9.
    explicit compress_zstd(io_stream *source);
    ~compress_zstd() override;

    // Throws new std::logic_error: decompressors do not write.
    ssize_t write(const void *buffer, size_t n) override;
    // Throws new std::logic_error.
    int64_t tell() override;
    // Only (0, IO_SEEK_SET): rewinds the source and starts decoding again; else throws.
    int seek(int64_t offset, int whence) override;
    // The content size the first frame's header gives, -1 when it gives none.
    int64_t announced_size() override;

protected:
    ssize_t decode(void *buffer, size_t n) override;
    // The first frame, when its header gives its size and `room` holds it: libzstd writes it
    // straight into `out` and keeps no window of its own.
    ssize_t decode_directly(unsigned char *out, size_t room,
                            const std::function<bool(size_t)> &progress) override;

private:
    struct State;
    void start_decoder();

    std::unique_ptr<State> state_;
    int64_t announced_ = -1;
};
