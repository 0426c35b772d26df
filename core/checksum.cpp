// SHA-512 after FIPS 180-4, and MD5Sum on libgcrypt's message digests.
#include "core/checksum.h"

extern "C" {
#include <gcrypt.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// One constant for each of the 80 rounds, indexed by the round number in compress_block. Both
// values and order are part of the algorithm: a change to one entry changes the digests.
const uint64_t K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// `n` must lie between 1 and 63, since a shift by 64 is undefined; the callers pass constants from
// 1 to 61.
inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Builds the word byte by byte, first byte highest, so neither the host's byte order nor the
// alignment of `p` matters. Seven zero bytes and then 0x05 give 5.
inline uint64_t load_be64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

inline void store_be64(unsigned char *p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

// Mixes one block of exactly 128 bytes into the running state `h`. All additions wrap modulo 2^64,
// which the algorithm relies on.
void compress_block(uint64_t h[8], const unsigned char *block) {
    uint64_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = load_be64(block + 8 * t);
    // Extends the 16 message words to 80. Each new word needs earlier ones, so `t` must ascend:
    // w[16] is made from w[0], w[1], w[9] and w[14].
    for (int t = 16; t < 80; ++t) {
        uint64_t s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
        uint64_t s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 80; ++t) {
        uint64_t t1 = k + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + ((e & f) ^ (~e & g)) + K[t] + w[t];
        uint64_t t2 = (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables shift by one place from the last to the first, so each takes its
        // neighbour's old value. Both sums are computed before this, as they need the values from
        // before the shift.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The result is added to the old state rather than replacing it, which chains each block to
    // those before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

} // namespace

void ensure_gcrypt_ready() {
    // libgcrypt wants its version check before any other call; done once per process.
    static std::once_flag once;
    std::call_once(once, [] {
        // Another user of libgcrypt in the process may have finished the initialisation already;
        // then it is left as it is.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

// --- MD5Sum

struct MD5Sum::Hash {
    // Stays null when opening or copying a digest fails, and the destructor then has nothing to
    // close.
    gcry_md_hd_t handle = nullptr;
    ~Hash() {
        if (handle)
            gcry_md_close(handle);
    }
};

MD5Sum::MD5Sum() {}

MD5Sum::MD5Sum(const MD5Sum &other) : state_(other.state_) {
    std::memcpy(digest_, other.digest_, sizeof digest_);
    if (other.hash_) {
        // Each copy hashes on its own state; sharing one handle would free it twice.
        hash_.reset(new Hash);
        // If libgcrypt cannot copy the running state, the new object becomes Unset instead of
        // claiming to accumulate without a handle. The constructor does not throw for this, so a
        // caller sees it in state() or when append() throws.
        if (gcry_md_copy(&hash_->handle, other.hash_->handle) != 0) {
            hash_.reset();
            state_ = Unset;
        }
    }
}

MD5Sum &MD5Sum::operator=(const MD5Sum &other) {
    if (this != &other) {
        // The copy is made first and its handle then moved in, so an exception while copying
        // leaves this object unchanged.
        MD5Sum copy(other);
        state_ = copy.state_;
        std::memcpy(digest_, copy.digest_, sizeof digest_);
        hash_ = std::move(copy.hash_);
    }
    return *this;
}

// A moved-from sum is left Unset, so it never uses the handle it gave away.
MD5Sum::MD5Sum(MD5Sum &&other) noexcept : state_(other.state_), hash_(std::move(other.hash_)) {
    std::memcpy(digest_, other.digest_, sizeof digest_);
    other.state_ = Unset;
}

MD5Sum &MD5Sum::operator=(MD5Sum &&other) noexcept {
    if (this != &other) {
        state_ = other.state_;
        std::memcpy(digest_, other.digest_, sizeof digest_);
        hash_ = std::move(other.hash_);
        other.state_ = Unset;
    }
    return *this;
}

MD5Sum::~MD5Sum() {}

// Dropping the handle abandons any hashing in progress; a later append() throws until start() is
// called again.
void MD5Sum::assign_digest(const unsigned char digest[16]) {
    hash_.reset();
    std::memcpy(digest_, digest, sizeof digest_);
    state_ = Set;
}

void MD5Sum::start() {
    ensure_gcrypt_ready();
    // Replacing the old Hash closes its handle, so start() may interrupt an unfinished sum.
    hash_.reset(new Hash);
    if (gcry_md_open(&hash_->handle, GCRY_MD_MD5, 0) != 0) {
        hash_.reset();
        state_ = Unset;
        throw new std::runtime_error("MD5 is not available");
    }
    state_ = Accumulating;
}

void MD5Sum::append(const unsigned char *data, size_t length) {
    // The handle exists exactly while the state is Accumulating, so testing it is testing the
    // state. Errors are thrown by pointer, as run_guarded expects.
    if (!hash_)
        throw new std::logic_error("MD5Sum::append() called on an object not in the 'Accumulating' state");
    gcry_md_write(hash_->handle, data, length);
}

void MD5Sum::finish() {
    if (!hash_)
        throw new std::logic_error("MD5Sum::finish() called on an object not in the 'Accumulating' state");
    // The returned pointer refers to memory inside the handle, so the digest must be copied out
    // before the handle is closed.
    const unsigned char *d = gcry_md_read(hash_->handle, GCRY_MD_MD5);
    std::memcpy(digest_, d, sizeof digest_);
    hash_.reset();
    state_ = Set;
}

bool MD5Sum::operator==(const MD5Sum &other) const {
    if (state_ != Set || other.state_ != Set)
        throw new std::logic_error("MD5Sum comparison attempted on operands not in the 'Set' state");
    return std::memcmp(digest_, other.digest_, sizeof digest_) == 0;
}

// Does not check the state: a newly constructed sum gives 32 zeros. Each byte yields its high
// digit first, so 0x5e becomes "5e".
std::string MD5Sum::hex_string() const {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(32);
    for (unsigned char b : digest_) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// --- SHA-512

void sha512_start(sha512_context *c) {
    static const uint64_t initial[8] = {
        0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
        0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
    };
    std::memcpy(c->state, initial, sizeof initial);
    c->length_bits[0] = c->length_bits[1] = 0;
    std::memset(c->block, 0, sizeof c->block);
}

void sha512_feed(sha512_context *c, const void *data, size_t length) {
    if (length == 0)
        return;
    auto *p = static_cast<const unsigned char *>(data);
    // The fill level of the block is derived from the total length, not stored. After 200 bytes
    // the count is 1600 bits, and 200 & 127 gives 72 bytes waiting.
    size_t used = static_cast<size_t>((c->length_bits[0] >> 3) & 127);
    uint64_t bits = static_cast<uint64_t>(length) << 3;
    c->length_bits[0] += bits;
    // An unsigned sum smaller than what was added has wrapped, so one is carried into the high
    // word. The line after adds the three top bits that the shift by 3 pushed out of `bits`.
    if (c->length_bits[0] < bits)
        ++c->length_bits[1];
    c->length_bits[1] += static_cast<uint64_t>(length) >> 61;
    // Completes a partly filled block first. With 72 bytes waiting and 100 new ones, 56 fill the
    // block, which is compressed, and the other 44 end up at the start of c->block.
    if (used) {
        size_t take = std::min(length, 128 - used);
        std::memcpy(c->block + used, p, take);
        p += take;
        length -= take;
        if (used + take < 128)
            return;
        compress_block(c->state, c->block);
    }
    for (; length >= 128; p += 128, length -= 128)
        compress_block(c->state, p);
    std::memcpy(c->block, p, length);
}

void sha512_finish(unsigned char digest[SHA512_DIGEST_SIZE], sha512_context *c) {
    size_t used = static_cast<size_t>((c->length_bits[0] >> 3) & 127);
    // There is always room for this padding byte, because a full block is compressed at once and
    // `used` is at most 127.
    c->block[used++] = 0x80;
    // The last 16 bytes hold the message length. With 111 bytes waiting, `used` is now 112 and the
    // length still fits; with 112 it is 113, so this block is zero-filled and compressed and the
    // length goes into another.
    if (used > 112) {
        std::memset(c->block + used, 0, 128 - used);
        compress_block(c->state, c->block);
        used = 0;
    }
    std::memset(c->block + used, 0, 112 - used);
    // The high half goes first, making one 128-bit big-endian number, though length_bits keeps the
    // low half first.
    store_be64(c->block + 112, c->length_bits[1]);
    store_be64(c->block + 120, c->length_bits[0]);
    compress_block(c->state, c->block);
    for (int i = 0; i < 8; ++i)
        store_be64(digest + 8 * i, c->state[i]);
    // Volatile stores so the wipe is not optimised away.
    volatile unsigned char *wipe = reinterpret_cast<volatile unsigned char *>(c);
    // The wipe comes after the digest is written out. The context needs sha512_start before it is
    // used again.
    for (size_t i = 0; i < sizeof *c; ++i)
        wipe[i] = 0;
}
