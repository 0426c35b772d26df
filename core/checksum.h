// Digests of archives: SHA-512 (our own implementation) and MD5 through libgcrypt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Initialises libgcrypt once per process (version check, initialisation finished); every user
// of libgcrypt calls it before its first libgcrypt call. Thread-safe.
void ensure_gcrypt_ready();

// An MD5 digest with an explicit state: unset, accumulating (data is being hashed) or set.
// Copies are independent: a copy of an accumulating value hashes on its own state.
class MD5Sum {
public:
    enum State { Unset = 0, Accumulating = 1, Set = 2 };

    MD5Sum();
    MD5Sum(const MD5Sum &other);
    MD5Sum &operator=(const MD5Sum &other);
    MD5Sum(MD5Sum &&other) noexcept;
    MD5Sum &operator=(MD5Sum &&other) noexcept;
    ~MD5Sum();

    // Stores a known digest; state Set.
    void assign_digest(const unsigned char digest[16]);
    // Starts hashing from nothing, whatever the state; state Accumulating.
    void start();
    // Feeds bytes; throws new std::logic_error unless Accumulating.
    void append(const unsigned char *data, size_t length);
    // Takes the digest; state Set. Throws new std::logic_error unless Accumulating.
    void finish();
    // Compares digests; throws new std::logic_error unless both are Set.
    bool operator==(const MD5Sum &other) const;
    bool operator!=(const MD5Sum &other) const { return !(*this == other); }
    // 32 lower-case hexadecimal digits.
    std::string hex_string() const;

    State state() const { return state_; }
    const unsigned char *digest() const { return digest_; }

private:
    struct Hash;
    State state_ = Unset;
    unsigned char digest_[16] = {};
    std::unique_ptr<Hash> hash_;
};

struct sha512_context {
    uint64_t state[8];
    uint64_t length_bits[2]; // low, high
    unsigned char block[128];
};

enum { SHA512_DIGEST_SIZE = 64 };

void sha512_start(sha512_context *context);
// Feeds bytes; a length of 0 does nothing.
void sha512_feed(sha512_context *context, const void *data, size_t length);
// Writes the 64-byte digest and wipes the context.
void sha512_finish(unsigned char digest[SHA512_DIGEST_SIZE], sha512_context *context);
