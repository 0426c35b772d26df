// The two buffers of a streaming decoder: source bytes read ahead for the codec library, and
// decoded bytes kept for the caller when a request was too small to decode into directly.
#pragma once

#include "streams/io_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct decode_buffer {
    // Where one decoder step writes: the caller's buffer (direct) or the emptied output buffer.
    struct target {
        uint8_t *data;
        size_t room;
        bool direct;
    };

    // Allocates both buffers; false when memory is short.
    bool allocate(size_t input_size, size_t output_size);
    // Reads the next piece of the source once the codec has consumed all input; an empty read
    // marks the input ended. False when the source read fails.
    bool refill(io_stream *source);
    // Copies decoded bytes still waiting in the output buffer to `to` (at most n); the count.
    size_t take(uint8_t *to, size_t n);
    // Requests of at least the output buffer's size decode straight into the caller's buffer,
    // saving a copy; smaller ones go through the output buffer, so the codec always has room to
    // make progress. Call only when take() has nothing left.
    target next_target(uint8_t *caller, size_t wanted);
    // Records `count` bytes a step wrote into `t`; answers how many of them reached the caller.
    size_t produced(const target &t, size_t count);

    // Fills `out` (n bytes) with waiting output, then with decoder steps, until it is full,
    // `finished` is set or `failure` holds an error number (5 when the source read fails).
    // `step(target)` runs the codec once on the input and returns the bytes it wrote; it sets
    // `finished` at the end of the data and `failure` when decoding fails. Bytes decoded before a
    // failure are counted. The count.
    template <class Step>
    size_t fill(uint8_t *out, size_t n, io_stream *source, bool &finished, int &failure, Step step) {
        size_t done = 0;
        while (done < n) {
            if (size_t took = take(out + done, n - done)) {
                done += took;
                continue;
            }
            if (finished || failure)
                break;
            if (!refill(source)) {
                failure = 5;
                continue;
            }
            target t = next_target(out + done, n - done);
            done += produced(t, step(t));
        }
        return done;
    }

    std::unique_ptr<uint8_t[]> in;
    size_t in_size = 0, in_fill = 0, in_used = 0;
    bool input_ended = false;
    std::unique_ptr<uint8_t[]> out;
    size_t out_size = 0, out_fill = 0, out_pos = 0;
};
