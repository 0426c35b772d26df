// SHA-512 against the standard's vectors, and the states and copies of MD5Sum. Digests of files
// against sha512sum and md5sum are checked by checksum_test.py.
#include "core/checksum.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Hashes known inputs through the sha512 functions and through MD5Sum, and compares the digests as
// lowercase hex text. sha512_hex and md5_hex each run one complete start, feed, finish cycle on a
// fresh object, so most tests choose just the data and, for SHA-512, the sizes of the pieces. The
// others drive the objects directly: a finished context must hold nothing but zero bytes, MD5Sum
// must refuse calls made in the wrong state, and copies of a half-done MD5Sum must go on
// independently.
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
    // `it` runs through the list and wraps to its start, so {3} means threes to the end. The list
    // needs at least one size above zero: with zeros alone `at` would never advance, and an empty
    // list has nothing to read after the wrap.
    for (auto it = pieces.begin(); at < data.size(); ++it) {
        if (it == pieces.end())
            it = pieces.begin();
        // Cuts the last piece to what is left: 112 bytes with {1, 110, 2} are fed as 1, 110 and 1.
        size_t n = std::min(*it, data.size() - at);
        sha512_feed(&c, data.data() + at, n);
        at += n;
    }
    // A feed of zero bytes must leave the digest alone. For empty data it is the one feed between
    // start and finish.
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
        // A reference, so the million bytes are not copied; the strings it names have to outlive
        // the table.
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
        // 1 + 127 fills a 128-byte block in two steps, 128 is a whole block by itself, and 129
        // runs one byte over. One cycle is 385 bytes, three blocks and one byte, so the next cycle
        // starts off the block boundary.
        EXPECT_EQ(sha512_hex(c.data, {1, 127, 128, 129}), c.digest);
    }
}

// Lengths at the padding limit: 111 bytes leave room for the end mark and the length in the last
// block, 112 do not, 128 fill the block. Expected values from Linux's sha512sum.
TEST(Sha512, KnownAnswersAroundThePaddingLimit) {
    std::string data;
    // The factor 31 is odd, so the values taken modulo 256 do not repeat within 240 bytes (7, 38,
    // 69 and so on). A byte hashed twice or out of place therefore changes the input.
    for (int i = 0; i < 240; ++i)
        data += static_cast<char>(i * 31 + 7);
    const struct {
        size_t length;
        const char *digest;
    } cases[] = {
        // clang-format off
        {111, "da780d8338a8a920ceb6892cb4ecbb0cc0c66956269aadd5dd0f48790a00857bd975890f3b2955a317738cc7a770820c29f922ffbc22020f1909d594cc987d1b"},
        {112, "053182f7fa4e59f8636e415a77ed4fdc650f0a43834c9d35adf899599c3ab9c4153f02ff50bd01888060cd36a6fa12d9db242fc35164c80135613514186d5843"},
        {113, "766fea2f90094ecec1166ea4d6e9ddc6ae6fbe4a060e049300ecbe631a7d6547409b6ac39865409e6dd5dada112955fddf32698feb98806c1910f446ac5af7e3"},
        {127, "a7a75593826fd37d4e60f6101eabb9f8ab1cf4d5319ebc805266d5da8deb5097de1a235fc5d9d3d73c50ac100ffc75089fb454674ab61232091bd19cbdc67396"},
        {128, "df007a08f3aaae47e0c92ef840ecd43645ae6098c819f2a4a66174ef1cd49e5c6dfccf0616895e570b7564af641de5863dff9f89c752913d30cf0ecf678e1635"},
        {129, "a10ea769b79831bca33e9efb29fc501ded6e9c88885d079acb76eecaa8ac58d68bdc7e00103053e1519352c0d064c87accc3d553a6039decc2c4f1e7667eef79"},
        {239, "38980139aa28f1ccec548e21fd73d927488c4aa749a4b304fe0c5f7797fb80a03bc0557584ef42f47e0d3ff4eee0011084ac8421cf08dd2cea6a132bcd075c90"},
        {240, "eb5690f4b1753298de6626f031576ca2b93cec042d597a7a1f9e47534af610f409acb608d88fdaeade8b36fd09a6cd81f2ff8ec10962e79cd791eebc26d569f5"},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string part = data.substr(0, c.length);
        EXPECT_EQ(sha512_hex(part), c.digest);
        // The first two pieces end at byte 111. The shortest case stops there, 112 adds one more
        // byte and 113 the full piece of two.
        EXPECT_EQ(sha512_hex(part, {1, 110, 2}), c.digest);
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
        // 128 is not a multiple of 3, so a piece straddles the first block end: 42 pieces make 126
        // bytes and the next covers 126 to 128. The line below feeds aligned blocks instead.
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
    // Looks at the raw object, so padding between members has to be zero as well.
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
    // 0x0a shows that the hex text keeps a leading zero, 0xff that a byte with its high bit set
    // comes out right.
    unsigned char bytes[16] = {0x0a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xff};
    MD5Sum a, b, unset;
    EXPECT_EQ(unset.state(), MD5Sum::Unset);
    a.assign_digest(bytes);
    b.assign_digest(bytes);
    EXPECT_EQ(a.state(), MD5Sum::Set);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hex_string(), "0a0102030405060708090a0b0c0d0eff");
    // Changes the caller's array after both objects took it. Had assign_digest kept the pointer, a
    // and b would still compare equal.
    bytes[3] = 0;
    b.assign_digest(bytes);
    EXPECT_FALSE(a == b);

    // MD5Sum throws by pointer, so the handler catches a pointer and deletes it, after its text
    // has been compared.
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
    // Restarting has dropped the assigned digest: with nothing appended, the result is the digest
    // of empty input.
    EXPECT_EQ(a.hex_string(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Sum, CopiesHashOnTheirOwn) {
    const unsigned char *ab = reinterpret_cast<const unsigned char *>("ab");
    MD5Sum a;
    a.start();
    a.append(ab, 1);
    // Both copies are taken in mid-hash, after the "a", one by construction and one by assignment
    // to an unset object.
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
        // tmp is destroyed unfinished between b's append and finish, so hash state shared by the
        // two would be gone when b needs it.
        b.start();
        b.append(ab, 2);
        { MD5Sum tmp = b; }
        b.finish();
        EXPECT_EQ(b.hex_string(), md5_hex("ab"));
    }
}

} // namespace
