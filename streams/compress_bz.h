// The bzip2 decompressor; several bzip2 streams in a row read as one.
#pragma once

#include "streams/compress.h"

#include <memory>

class compress_bz : public compress {
public:
    // Owns `source`; a missing or failed source gives error 9.
    explicit compress_bz(io_stream *source);
    ~compress_bz() override;

    // Throws new std::logic_error: decompressors do not write.
    ssize_t write(const void *buffer, size_t n) override;
    // The count of decoded bytes handed out or waiting in the look-ahead.
    int64_t tell() override;
    // Only (0, IO_SEEK_SET): rewinds the source and starts decoding again; else throws.
    int seek(int64_t offset, int whence) override;

protected:
    ssize_t decode(void *buffer, size_t n) override;

private:
    struct State;
    // Starts a decoder; with keep_input it goes on with the input not yet consumed.
    bool start_decoder(bool keep_input);
    void end_decoder();
    ssize_t finish(size_t asked, size_t left);

    std::unique_ptr<State> state_;
    bool initialised_ = false;
    bool ended_ = false;
    int64_t position_ = 0;
};
