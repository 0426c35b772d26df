// SHA-512 against the standard's vectors, and the states and copies of MD5Sum. Digests of files
// against sha512sum and md5sum are checked by checksum_test.py.
#include "core/checksum.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string hex(const unsigned char *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Feeds `data` in pieces cycling through `pieces`.
std::string sha512_hex(const std::string &data, std::initializer_list<size_t> pieces = {1 << 20}) {
    sha512_context c;
    sha512_start(&c);
    size_t at = 0;
    for (auto it = pieces.begin(); at < data.size(); ++it) {
        if (it == pieces.end())
            it = pieces.begin();
        size_t n = std::min(*it, data.size() - at);
        sha512_feed(&c, data.data() + at, n);
        at += n;
    }
    sha512_feed(&c, "", 0);
    unsigned char d[SHA512_DIGEST_SIZE];
    sha512_finish(d, &c);
    return hex(d, sizeof d);
}

std::string md5_hex(const std::string &data) {
    MD5Sum m;
    m.start();
    m.append(reinterpret_cast<const unsigned char *>(data.data()), data.size());
    m.finish();
    return m.hex_string();
}

TEST(Sha512, StandardVectors) {
    const std::string million(1000000, 'a');
    struct Case {
        const char *what;
        const std::string &data;
        const char *digest;
    };
    const std::string empty, abc = "abc";
    const Case cases[] = {
        {"empty", empty, "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", abc, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"a million a", million, "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sha512_hex(c.data), c.digest);
        EXPECT_EQ(sha512_hex(c.data, {1, 127, 128, 129}), c.digest);
    }
}

TEST(Sha512, PieceSizesDoNotMatter) {
    // Lengths around the padding limit (112 bytes left in the last block) and block ends.
    std::string data;
    for (int i = 0; i < 600; ++i)
        data += static_cast<char>(i * 31 + 7);
    for (size_t len : {111, 112, 113, 127, 128, 129, 239, 240, 255, 256, 257}) {
        SCOPED_TRACE(len);
        std::string part = data.substr(0, len);
        EXPECT_EQ(sha512_hex(part, {3}), sha512_hex(part));
        EXPECT_EQ(sha512_hex(part, {128}), sha512_hex(part));
    }
}

TEST(Sha512, FinishWipesTheContext) {
    sha512_context c;
    sha512_start(&c);
    sha512_feed(&c, "secret", 6);
    unsigned char d[SHA512_DIGEST_SIZE];
    sha512_finish(d, &c);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&c);
    for (size_t i = 0; i < sizeof c; ++i)
        ASSERT_EQ(p[i], 0) << i;
}

TEST(MD5Sum, KnownDigests) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5Sum, StatesAndComparison) {
    unsigned char bytes[16] = {0x0a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xff};
    MD5Sum a, b, unset;
    EXPECT_EQ(unset.state(), MD5Sum::Unset);
    a.assign_digest(bytes);
    b.assign_digest(bytes);
    EXPECT_EQ(a.state(), MD5Sum::Set);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hex_string(), "0a0102030405060708090a0b0c0d0eff");
    bytes[3] = 0;
    b.assign_digest(bytes);
    EXPECT_FALSE(a == b);

    auto expect_logic_error = [](auto f, const char *text) {
        try {
            f();
            ADD_FAILURE() << "no exception: " << text;
        } catch (std::logic_error *e) {
            EXPECT_STREQ(e->what(), text);
            delete e;
        }
    };
    expect_logic_error([&] { (void)(a == unset); },
                       "MD5Sum comparison attempted on operands not in the 'Set' state");
    expect_logic_error([&] { unset.append(bytes, 1); },
                       "MD5Sum::append() called on an object not in the 'Accumulating' state");
    expect_logic_error([&] { a.finish(); },
                       "MD5Sum::finish() called on an object not in the 'Accumulating' state");
    // start() restarts from any state.
    a.start();
    EXPECT_EQ(a.state(), MD5Sum::Accumulating);
    a.finish();
    EXPECT_EQ(a.hex_string(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Sum, CopiesHashOnTheirOwn) {
    const unsigned char *ab = reinterpret_cast<const unsigned char *>("ab");
    MD5Sum a;
    a.start();
    a.append(ab, 1);
    MD5Sum copy(a);
    MD5Sum assigned;
    assigned = a;
    // Each goes on differently; none may see the others' data.
    a.append(ab + 1, 1);
    copy.append(reinterpret_cast<const unsigned char *>("bc"), 2);
    a.finish();
    copy.finish();
    assigned.finish();
    EXPECT_EQ(a.hex_string(), md5_hex("ab"));
    EXPECT_EQ(copy.hex_string(), md5_hex("abc"));
    EXPECT_EQ(assigned.hex_string(), md5_hex("a"));
    {
        // A copy that dies first leaves the original usable.
        MD5Sum b;
        b.start();
        b.append(ab, 2);
        { MD5Sum tmp = b; }
        b.finish();
        EXPECT_EQ(b.hex_string(), md5_hex("ab"));
    }
}

} // namespace
