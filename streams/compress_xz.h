// The xz and lzma-alone decompressor; concatenated xz streams read as one.
#pragma once

#include "streams/compress.h"

#include <memory>

class compress_xz : public compress {
public:
    // Owns `source`; a missing or failed source gives error 9, data that is neither xz nor
    // lzma-alone error 22.
    explicit compress_xz(io_stream *source);
    ~compress_xz() override;

    // Throws new std::logic_error: decompressors do not write.
    ssize_t write(const void *buffer, size_t n) override;
    // Throws new std::logic_error.
    int64_t tell() override;
    // Only (0, IO_SEEK_SET): rewinds the source and starts decoding again; else throws.
    int seek(int64_t offset, int whence) override;

    // Chooses the format from the source's first bytes and starts its decoder.
    virtual void init_decoder();

    enum Format { FORMAT_NONE = -1, FORMAT_XZ = 0, FORMAT_LZMA_ALONE = 1 };

protected:
    ssize_t decode(void *buffer, size_t n) override;

private:
    struct State;
    void end_decoder();

    int format_ = FORMAT_NONE;
    std::unique_ptr<State> state_;
};
