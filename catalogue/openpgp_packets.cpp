// OpenPGP packet framing: headers, lengths, numbers and the walk over a range of packets.
#include "catalogue/openpgp_packets.h"

#include "core/msgbox.h"
#include "streams/io_stream.h"

namespace {

// Reads OpenPGP framing from a stream, from single octets up to a walk over whole packets. The
// number and length readers all go through openpgp_read_exact, so a short read at the bottom comes
// back as false, a negative value or a null handle. PacketScan::run builds on them: it decodes one
// header, checks the body against the range, calls the callback and moves on by absolute position.
constexpr unsigned IDS_CRYPTO_ERROR = 132;

} // namespace

bool openpgp_read_exact(io_stream &stream, void *buffer, size_t n) {
    unsigned char *out = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < n) {
        // A read may deliver fewer octets than asked for, so the rest is requested until n are in;
        // zero or a negative result ends the attempt, with the buffer possibly part filled.
        ssize_t got = stream.read(out + done, n - done);
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

int openpgp_read_octet(io_stream &stream) {
    unsigned char octet;
    return openpgp_read_exact(stream, &octet, 1) ? octet : -1;
}

bool openpgp_read_be(io_stream &stream, int octets, uint32_t &value) {
    unsigned char bytes[4];
    // The range check comes first because bytes holds four octets; on failure value is left as it
    // was.
    if (octets < 1 || octets > 4 || !openpgp_read_exact(stream, bytes, static_cast<size_t>(octets)))
        return false;
    value = 0;
    for (int i = 0; i < octets; ++i)
        value = (value << 8) | bytes[i];
    return true;
}

int64_t openpgp_read_length(io_stream &stream, bool subpacket) {
    int first = openpgp_read_octet(stream);
    if (first < 0)
        return LENGTH_SHORT_READ;
    if (first < 192)
        return first;
    if (first < 224 || (subpacket && first < 255)) {
        int second = openpgp_read_octet(stream);
        if (second < 0)
            return LENGTH_SHORT_READ;
        // 192 then 0 gives 192, and 223 then 255 gives 31 * 256 + 255 + 192 = 8383.
        return ((first - 192) << 8) + second + 192;
    }
    if (first == 255) {
        uint32_t length;
        if (!openpgp_read_be(stream, 4, length))
            return LENGTH_SHORT_READ;
        return length;
    }
    return LENGTH_PARTIAL;
}

kvx::Mpi openpgp_read_mpi(io_stream &stream) {
    uint32_t bits;
    if (!openpgp_read_be(stream, 2, bits))
        return nullptr;
    // Rounds up to whole octets: 9 bits take 2. The largest count, 65535, gives 8192, exactly the
    // buffer's size.
    size_t octets = (bits + 7) / 8;
    unsigned char buffer[(65535 + 7) / 8];
    if (!openpgp_read_exact(stream, buffer, octets))
        return nullptr;
    gcry_mpi_t value = nullptr;
    if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, buffer, octets, nullptr) != 0)
        return nullptr;
    return kvx::Mpi(value);
}

void openpgp_error(HWND__ *owner, long number, const char *text) {
    note(owner, IDS_CRYPTO_ERROR, static_cast<int>(number), text);
}

int PacketScan::run() {
    const int64_t end = start + length;
    int64_t position = start;
    while (position < end) {
        auto fail = [&](const char *text) {
            openpgp_error(owner, static_cast<long>(position), text);
            return -1;
        };
        if (stream.seek(position, IO_SEEK_SET) != 0)
            return fail("invalid packet");
        int tag;
        int64_t body_length;
        if (subpackets) {
            int64_t counted = openpgp_read_length(stream, true);
            int type = counted > 0 ? openpgp_read_octet(stream) : -1;
            if (type < 0)
                return fail("invalid packet");
            tag = type & 0x7F;
            // The counted length includes the type octet just read, so a count of 5 leaves a body
            // of 4; a count of 0 has no room for a type and failed above.
            body_length = counted - 1;
        } else {
            int header = openpgp_read_octet(stream);
            if (header < 0)
                return fail("invalid packet");
            if (!(header & 0x80))
                return fail("illegal tag.");
            if (header & 0x40) {
                tag = header & 0x3F;
                body_length = openpgp_read_length(stream, false);
                if (body_length < 0)
                    return fail("invalid packet");
            } else {
                // Header 0x99 gives tag 6, and its low bits 01 select a two-octet length.
                tag = (header >> 2) & 0x0F;
                static const int length_octets[] = {1, 2, 4, 0};
                int octets = length_octets[header & 3];
                if (octets == 0)
                    return fail("illegal old tag.");
                uint32_t value;
                if (!openpgp_read_be(stream, octets, value))
                    return fail("invalid packet");
                body_length = value;
            }
        }
        const int64_t body = stream.tell();
        // Comparing with the room left also catches a header that itself ran past the end, where
        // end - body is negative.
        if (body < 0 || body_length > end - body)
            return fail("malformed packet");
        if (callback(tag, body_length) == SCAN_STOP)
            return SCAN_STOP;
        position = body + body_length;
    }
    return SCAN_CONTINUE;
}
