// OpenPGP packet framing after RFC 4880: the scanner that walks the packets or subpackets of a
// range of a stream, new-format lengths, multiprecision integers, and the one way the signature
// code reports its errors (string 132).
#pragma once

#include "catalogue/gcrypt_handles.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class io_stream;
struct HWND__;

// What a packet callback answers, and what PacketScan::run returns besides -1.
enum { SCAN_CONTINUE = 0, SCAN_STOP = 1 };

// Results of openpgp_read_length besides a length.
enum { LENGTH_SHORT_READ = -1, LENGTH_PARTIAL = -2 };

// Reads a new-format length at the stream's position: a first octet below 192 is the length,
// 192 to 223 with a second octet give ((first - 192) << 8) + second + 192, 255 is followed by a
// four-octet big-endian length. 224 to 254 are partial body lengths in packet mode
// (LENGTH_PARTIAL); in subpacket mode they are two-octet lengths like 192 to 223, as RFC 4880
// 5.2.3.1 has it. LENGTH_SHORT_READ when the octets run out.
int64_t openpgp_read_length(io_stream &stream, bool subpacket);

// Reads a two-octet big-endian bit count and (bits + 7) / 8 octets as an unsigned big-endian
// number (libgcrypt's format 5). Null on a short read or when libgcrypt refuses the number.
kvx::Mpi openpgp_read_mpi(io_stream &stream);

// Reads exactly n octets; false when fewer were there.
bool openpgp_read_exact(io_stream &stream, void *buffer, size_t n);
// One octet, -1 when none could be read.
int openpgp_read_octet(io_stream &stream);
// A big-endian number of 2 or 4 octets; false on a short read.
bool openpgp_read_be(io_stream &stream, int octets, uint32_t &value);

// Shows string 132 ("Internal Error:  gcrypt library error %d %s") with the number and the text
// through note, which in unattended mode only logs it.
void openpgp_error(HWND__ *owner, long number, const char *text);

// Walks the packets (or, in subpacket mode, the subpackets) that fill a range of a stream.
struct PacketScan {
    // Called for each packet with its tag (a subpacket's type without the critical bit) and the
    // body length, the stream standing at the body. Answers SCAN_CONTINUE or SCAN_STOP. The scan
    // goes on at the end of the body, however much the callback read.
    using Callback = std::function<int(int tag, int64_t length)>;

    io_stream &stream;
    int64_t start;
    int64_t length;
    bool subpackets;
    Callback callback;
    HWND__ *owner;

    // SCAN_STOP when the callback stopped the walk, SCAN_CONTINUE when the range ended, -1 after
    // a framing error, which is shown with string 132 and the packet's offset: "illegal tag.",
    // "illegal old tag." (an old-format header without a definite length), "invalid packet" (a
    // short read inside a header, a partial length), "malformed packet" (a body that runs past
    // the range).
    int run();
};
