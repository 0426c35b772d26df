// OpenPGP framing: packet and subpacket headers of every length form, the framing errors and
// where the walk goes on after each packet; new-format lengths and multiprecision integers.
#include "catalogue/openpgp_packets.h"

#include "core/state.h"
#include "streams/io_stream_memory.h"
#include "tests/core/log_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Takes ints so that octets above 127 need no casts, and appends one at a time so that zero octets
// stay in the data instead of ending a C string.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// The caller owns the stream. Writing leaves its position at the end, so it is moved back to the
// start; otherwise the first read would find nothing.
std::unique_ptr<io_stream_memory> memory(const Bytes &data) {
    auto m = std::make_unique<io_stream_memory>();
    m->write(data.data(), data.size());
    m->seek(0, IO_SEEK_SET);
    return m;
}

class OpenPgpPackets : public ::testing::Test {
protected:
    void SetUp() override { unattended_mode = 1; }
    void TearDown() override { unattended_mode = 0; }

    // The packets seen as "tag:length" and the error box text, if any.
    std::string scan(const Bytes &data, bool subpackets, int64_t range = -1, int stop_after = 0) {
        // The log still holds the lines of earlier scans, and one test scans many times, so this
        // count marks where the lines of this scan begin.
        const size_t logged_before = kvx_test::logged_texts(LOG_DETAIL).size();
        auto stream = memory(data);
        std::vector<std::string> seen;
        int count = 0;
        // The walk covers the whole data unless a range is given; a range larger than the data
        // lets a header run out of stream.
        PacketScan scanner{*stream,
                           0,
                           range < 0 ? static_cast<int64_t>(data.size()) : range,
                           subpackets,
                           [&](int tag, int64_t length) -> int {
                               seen.push_back(std::to_string(tag) + ":" + std::to_string(length));
                               // Read a little of the body: the walk must not depend on it.
                               char c;
                               if (length > 0)
                                   stream->read(&c, 1);
                               // The count is at least 1 here, so the default stop_after of 0
                               // never stops the walk.
                               return ++count == stop_after ? SCAN_STOP : SCAN_CONTINUE;
                           },
                           nullptr};
        int result = scanner.run();
        std::string out;
        for (const std::string &s : seen)
            out += s + " ";
        out += "=" + std::to_string(result);
        const std::vector<std::string> logged = kvx_test::logged_texts(LOG_DETAIL);
        // The text kept begins after the word "error" and one separator, which leaves the packet's
        // offset and the reason: in C2 01 00 7F the second packet starts at 3, giving "[3 illegal
        // tag.]".
        for (size_t i = logged_before; i < logged.size(); ++i)
            if (const std::string &line = logged[i]; line.find("gcrypt library error") != std::string::npos)
                out += " [" + line.substr(line.find("error") + 6) + "]";
        return out;
    }
};

TEST_F(OpenPgpPackets, PacketHeaders) {
    // A two-octet length is (first - 192) * 256 + second + 192: C0 00 gives 192 and DF FF gives 31
    // * 256 + 255 + 192 = 8383, the ends of that form for packets. The bodies match these sizes
    // because a body that passes the range is an error.
    const Bytes body192(192, 'x'), body8383(8383, 'x'), body256(256, 'x');
    const struct {
        const char *name;
        Bytes data;
        std::string expected;
    } cases[] = {
        {"new format, one-octet length", bytes({0xC2, 3, 1, 2, 3}), "2:3 =0"},
        {"new format, two-octet length 192", bytes({0xC2, 0xC0, 0}) + body192, "2:192 =0"},
        {"new format, two-octet length 8383", bytes({0xC6, 0xDF, 0xFF}) + body8383, "6:8383 =0"},
        {"new format, five-octet length", bytes({0xC2, 0xFF, 0, 0, 1, 0}) + body256, "2:256 =0"},
        {"new format, partial length refused", bytes({0xC2, 0xE0, 1}), "=-1 [0 invalid packet]"},
        {"old format, one-octet length", bytes({0x88, 2, 1, 2}), "2:2 =0"},
        {"old format, two-octet length", bytes({0x99, 0, 2, 1, 2}), "6:2 =0"},
        {"old format, four-octet length", bytes({0x8A, 0, 0, 0, 2, 1, 2}), "2:2 =0"},
        {"old format, indeterminate length", bytes({0x8B, 1, 2}), "=-1 [0 illegal old tag.]"},
        {"header without its top bit", bytes({0x02, 1, 1}), "=-1 [0 illegal tag.]"},
        {"body past the range", bytes({0xC2, 5, 1, 2}), "=-1 [0 malformed packet]"},
        {"the second packet's error names its offset", bytes({0xC2, 1, 0, 0x7F}), "2:1 =-1 [3 illegal tag.]"},
        {"two packets, the walk resumes after each body", bytes({0xC2, 2, 1, 2, 0x88, 1, 9}), "2:2 2:1 =0"},
        {"empty range", Bytes(), "=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan(c.data, false), c.expected);
    }
}

TEST_F(OpenPgpPackets, ShortHeadersAndStops) {
    // The range claims more than the stream holds.
    EXPECT_EQ(scan(bytes({0xC2}), false, 4), "=-1 [0 invalid packet]");
    // An old-format header that announces two length octets, with just one in the stream.
    EXPECT_EQ(scan(bytes({0x89, 0}), false, 4), "=-1 [0 invalid packet]");
    // A callback that stops the walk.
    EXPECT_EQ(scan(bytes({0xC2, 1, 1, 0xC2, 1, 1}), false, -1, 1), "2:1 =1");
}

TEST_F(OpenPgpPackets, SubpacketHeaders) {
    // In subpacket mode the length counts the type octet, the critical bit is not part of the
    // type, and first octets 224 to 254 are two-octet lengths (RFC 4880 5.2.3.1).
    const Bytes long_body(8384 - 1, 'n');
    // FE FF gives (254 - 192) * 256 + 255 + 192 = 16319, the largest two-octet subpacket length.
    // One octet of it is the type, so 16318 body bytes follow and 16318 is reported.
    const Bytes longest_body(16319 - 1, 'n');
    const struct {
        const char *name;
        Bytes data;
        std::string expected;
    } cases[] = {
        {"one-octet length", bytes({5, 2, 1, 2, 3, 4}), "2:4 =0"},
        {"critical bit", bytes({2, 0x9B, 1}), "27:1 =0"},
        {"first octet 224", bytes({0xE0, 0, 20}) + long_body, "20:8383 =0"},
        {"first octet 254", bytes({0xFE, 0xFF, 20}) + longest_body, "20:16318 =0"},
        {"five-octet length", bytes({0xFF, 0, 0, 0, 3, 16, 1, 2}), "16:2 =0"},
        {"zero length has no type", bytes({0, 1}), "=-1 [0 invalid packet]"},
        {"past the range", bytes({9, 2, 1}), "=-1 [0 malformed packet]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan(c.data, true), c.expected);
    }
}

TEST(OpenPgpFields, Lengths) {
    const struct {
        Bytes data;
        bool subpacket;
        // 64 bits wide so that the five-octet maximum 0xFFFFFFFF stays a positive length. The
        // octet 224 appears with both flags because it marks a partial length in a packet but
        // starts a two-octet length in a subpacket.
        int64_t expected;
    } cases[] = {
        {bytes({191}), false, 191},
        {bytes({192, 0}), false, 192},
        {bytes({223, 255}), false, 8383},
        {bytes({224}), false, LENGTH_PARTIAL},
        {bytes({254}), false, LENGTH_PARTIAL},
        {bytes({224, 0}), true, 8384},
        {bytes({254, 255}), true, 16319},
        {bytes({255, 0x12, 0x34, 0x56, 0x78}), false, 0x12345678},
        {bytes({255, 0xFF, 0xFF, 0xFF, 0xFF}), true, 0xFFFFFFFFll},
        {bytes({}), false, LENGTH_SHORT_READ},
        {bytes({200}), false, LENGTH_SHORT_READ},
        {bytes({255, 0, 0}), true, LENGTH_SHORT_READ},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data) + (c.subpacket ? " subpacket" : " packet"));
        auto stream = memory(c.data);
        EXPECT_EQ(openpgp_read_length(*stream, c.subpacket), c.expected);
    }
}

// A number is a two-octet bit count followed by the octets those bits need, rounded up: 9 bits
// take the two octets 01 FF. The reads share one stream, so each starts where the one before it
// ended.
TEST(OpenPgpFields, Numbers) {
    auto stream = memory(bytes({0, 9, 0x01, 0xFF, 0, 0, 0, 1, 0x01, 0, 16, 0xAB}));
    kvx::Mpi value = openpgp_read_mpi(*stream);
    ASSERT_TRUE(value);
    EXPECT_EQ(gcry_mpi_cmp_ui(value.get(), 0x1FF), 0);
    value = openpgp_read_mpi(*stream);
    ASSERT_TRUE(value);
    // A bit count of 0 is a valid number without octets: the handle is set and holds zero, unlike
    // the empty handle of a failed read.
    EXPECT_EQ(gcry_mpi_cmp_ui(value.get(), 0), 0);
    value = openpgp_read_mpi(*stream);
    ASSERT_TRUE(value);
    EXPECT_EQ(gcry_mpi_cmp_ui(value.get(), 1), 0);
    // Sixteen bits announced, one octet there.
    EXPECT_FALSE(openpgp_read_mpi(*stream));
}

} // namespace
