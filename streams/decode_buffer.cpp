// Input and output buffering shared by the streaming decoders.
#include "streams/decode_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

// Keeps source bytes and decoded bytes moving between a source, a codec and the caller. fill() in
// the header sets the order: waiting output is handed out first, then input is refilled if used
// up, then the codec writes to the chosen target.
bool decode_buffer::allocate(size_t input_size, size_t output_size) {
    in.reset(new (std::nothrow) uint8_t[input_size]);
    out.reset(new (std::nothrow) uint8_t[output_size]);
    in_size = input_size;
    out_size = output_size;
    return in && out;
}

bool decode_buffer::refill(io_stream *source) {
    if (in_used != in_fill || input_ended)
        return true;
    ssize_t got = source->read(in.get(), in_size);
    if (got < 0)
        return false;
    in_fill = static_cast<size_t>(got);
    in_used = 0;
    // Later calls return true without reading, so the codec can still run on empty input and flush
    // what it holds.
    if (got == 0)
        input_ended = true;
    return true;
}

size_t decode_buffer::take(uint8_t *to, size_t n) {
    size_t count = std::min(n, out_fill - out_pos);
    std::memcpy(to, out.get() + out_pos, count);
    out_pos += count;
    return count;
}

decode_buffer::target decode_buffer::next_target(uint8_t *caller, size_t wanted) {
    if (wanted >= out_size)
        return {caller, wanted, true};
    out_fill = out_pos = 0;
    return {out.get(), out_size, false};
}

size_t decode_buffer::produced(const target &t, size_t count) {
    if (t.direct)
        return count;
    // Answers 0 because these bytes count only when take() copies them out.
    out_fill = count;
    return 0;
}
