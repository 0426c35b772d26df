// Byte strings for the decompressor tests: a memory stream to read them from, reading a stream
// to its end, and a comparison that reports sizes and the first difference, not the bytes.
#pragma once

#include "streams/io_stream.h"
#include "streams/io_stream_memory.h"

#include <gtest/gtest.h>

#include <string>

using Bytes = std::string;

// Compares byte strings without printing them: only sizes and the first difference.
inline ::testing::AssertionResult same_bytes(const std::string &got, const std::string &want) {
    if (got == want)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << ", first difference at " << i;
}

// A new memory stream holding `data`, positioned at its start.
inline io_stream_memory *memory(const Bytes &data) {
    auto *m = new io_stream_memory;
    if (!data.empty())
        m->write(data.data(), data.size());
    m->seek(0, IO_SEEK_SET);
    return m;
}

// Reads in pieces of `chunk` bytes to the end or the first failure; `last` gets the final
// result (0 or -1).
inline Bytes read_all(io_stream *s, size_t chunk, ssize_t *last = nullptr) {
    Bytes out;
    std::string buf(chunk, '\0');
    for (;;) {
        ssize_t got = s->read(&buf[0], chunk);
        if (got <= 0) {
            if (last)
                *last = got;
            return out;
        }
        out.append(buf.data(), got);
    }
}
