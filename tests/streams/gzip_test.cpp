// The gzip reader and writer: member framing, concatenation, pass-through, CRC checks and the
// reporting of a writer that could not finish its file.
#include "streams/compress.h"
#include "streams/compress_gz.h"
#include "streams/io_stream_memory.h"

#include "byte_streams.h"

extern "C" {
#include <zlib.h>
}

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Tests compress_gz in both directions against gzip bytes put together here with plain zlib calls.
// Helpers make headerless deflate data, whole members with chosen header fields, and repeatable
// text, while a sink records what the writer passes on and can refuse bytes or fail its close.
// Writer tests compare the recorded bytes or check what finish and close return; reader tests feed
// input from memory and check the data, the results and the error code. A sink inspected after its
// writer is gone must be disowned first and then owned by the test.
Bytes raw_deflate(const Bytes &in, int level) {
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, in.size()) + 16, '\0');
    s.next_in = (Bytef *)in.data();
    s.avail_in = in.size();
    s.next_out = (Bytef *)&out[0];
    s.avail_out = out.size();
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Least significant byte first, as the gzip trailer stores its numbers: 0x0102 becomes 02 01 00
// 00.
Bytes le32(uint32_t v) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (8 * i));
    return b;
}

// A member built by hand: header with the given flags and fields, raw deflate, trailer.
Bytes member(const Bytes &data, int flags = 0, const Bytes &fields = "") {
    Bytes m("\x1f\x8b\x08", 3);
    m += static_cast<char>(flags);
    // The length is spelled out because these header bytes include zeros, which would otherwise
    // end the literal early.
    m += Bytes("\0\0\0\0\0\x03", 6);
    m += fields;
    m += raw_deflate(data, 6);
    // The trailer describes the uncompressed data: its CRC first, then its length, each in four
    // bytes.
    m += le32(crc32(0, (const Bytef *)data.data(), data.size()));
    m += le32(static_cast<uint32_t>(data.size()));
    return m;
}

// Collects everything written; refuses writes once `limit` bytes arrived.
class sink : public io_stream_memory {
public:
    explicit sink(size_t limit = SIZE_MAX) : limit_(limit) {}
    ssize_t write(const void *buffer, size_t n) override {
        // A write is taken whole or not at all, so with a limit of 10 a ten-byte write fits and
        // any further byte fails.
        if (data.size() + n > limit_)
            return -1;
        data.append(static_cast<const char *>(buffer), n);
        return n;
    }
    int close() override {
        ++closes;
        return close_fails ? -1 : 0;
    }
    Bytes data;
    bool close_fails = false;
    int closes = 0;

private:
    size_t limit_;
};

// The same n gives the same text. The multiplier scatters the line numbers (0, 7919, 15838, and
// 2944 at i = 13), so the data compresses but is not one repeated line. The last entry is cut to
// reach exactly n bytes.
Bytes text(size_t n) {
    Bytes s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "entry/" + std::to_string(i * 7919 % 100003) + "\n";
    s.resize(n);
    return s;
}

TEST(Gzip, WriterProducesOneMemberAtLevelNine) {
    Bytes data = text(100000);
    auto *out = new sink;
    {
        compress_gz gz(out, "w9");
        // The sink has to outlive the writer, because its bytes are compared after the scope ends.
        gz.disown_source();
        EXPECT_EQ(gz.write(data.data(), data.size()), static_cast<ssize_t>(data.size()));
        EXPECT_EQ(gz.finish(), 0);
        EXPECT_EQ(gz.error(), 0);
    }
    std::unique_ptr<sink> owned(out);
    // The comparison is byte for byte, so the writer's deflate settings must keep giving the same
    // output as raw_deflate at level 9.
    Bytes expect = Bytes("\x1f\x8b\x08\0\0\0\0\0\0\x0b", 10) + raw_deflate(data, 9) +
                   le32(crc32(0, (const Bytef *)data.data(), data.size())) + le32(data.size());
    EXPECT_EQ(out->data, expect);
}

TEST(Gzip, EmptyMemberIsValid) {
    auto *out2 = new sink;
    {
        // Nothing is written and finish is not called: the end of the scope alone must produce the
        // header, an empty deflate block and the trailer, 10 + 2 + 8 = 20 bytes.
        compress_gz gz(out2, "w9");
        gz.disown_source();
    }
    std::unique_ptr<sink> owned(out2);
    EXPECT_EQ(out2->data, Bytes("\x1f\x8b\x08\0\0\0\0\0\0\x0b\x03\0\0\0\0\0\0\0\0\0", 20));
}

TEST(Gzip, FailedCloseIsReported) {
    Bytes data = text(300000);
    // Room for the header and part of the data only.
    for (size_t limit : {size_t(10), size_t(20000)}) {
        SCOPED_TRACE(limit);
        auto *out = new sink(limit);
        compress_gz gz(out, "w9");
        // The result is not checked here, since compressed data may still be held back; the
        // failure has to show in finish at the latest, and a second finish must repeat it.
        gz.write(data.data(), data.size());
        EXPECT_EQ(gz.finish(), -1);
        EXPECT_NE(gz.error(), 0);
        EXPECT_EQ(gz.finish(), -1);
    }
}

TEST(Gzip, CloseReportsTheFileClose) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        auto *out = new sink;
        out->close_fails = fails;
        compress_gz gz(out, "w9");
        EXPECT_EQ(gz.write("abc", 3), 3);
        EXPECT_EQ(gz.close(), fails ? -1 : 0);
        EXPECT_EQ(gz.error() != 0, fails);
        EXPECT_EQ(out->closes, 1);
        // The member was complete before the file close.
        EXPECT_EQ(out->data.size(), 10u + 5u + 8u);
    }
}

TEST(Gzip, CloseLeavesADisownedSourceOpen) {
    auto *out = new sink;
    // With a failing close, a call that wrongly reached the sink would show in the result as well
    // as in the count.
    out->close_fails = true;
    std::unique_ptr<sink> owned(out);
    {
        compress_gz gz(out, "w9");
        gz.disown_source();
        EXPECT_EQ(gz.write("abc", 3), 3);
        // The member is finished; the file is its owner's to close.
        EXPECT_EQ(gz.close(), 0);
        EXPECT_EQ(out->closes, 0);
    }
    EXPECT_EQ(out->closes, 0);
    EXPECT_EQ(out->data.size(), 10u + 5u + 8u);
}

TEST(Gzip, WrittenMemberReadsBack) {
    Bytes data = text(250000);
    auto *out = new sink;
    {
        compress_gz gz(out, "w");
        gz.disown_source();
        // Many small writes, 750 of 333 bytes and a last one of 250, must still form one
        // continuous stream.
        for (size_t at = 0; at < data.size(); at += 333)
            gz.write(data.data() + at, std::min<size_t>(333, data.size() - at));
        EXPECT_EQ(gz.finish(), 0);
    }
    std::unique_ptr<sink> owned(out);
    std::unique_ptr<io_stream> z(compress::detect(memory(out->data)));
    ASSERT_TRUE(z);
    EXPECT_TRUE(same_bytes(read_all(z.get(), 1000), data));
}

TEST(Gzip, ReadsMembersAndWhatFollows) {
    // Header fields holding zero bytes need explicit lengths: name and comment take 9 + 10 = 19
    // bytes; the extra field has a two-byte length of 3, three bytes of content and then the two
    // header CRC bytes, 7 in all.
    struct Case {
        const char *what;
        Bytes input, output;
    } cases[] = {
        {"two members", member("first part ") + member("second part"), "first part second part"},
        // As gzip does: bytes after the last member are ignored (and logged).
        {"member then plain bytes", member("data") + "hello, not gzip", "data"},
        {"two members then one byte", member("one ") + member("two") + "\x1f", "one two"},
        {"member then zero padding", member("padded") + Bytes(512, '\0'), "padded"},
        {"name and comment", member("named", 0x08 | 0x10, Bytes("file.txt\0a comment\0", 19)), "named"},
        {"extra field and header crc", member("extra", 0x04 | 0x02, Bytes("\x03\0abc\x12\x34", 7)), "extra"},
        {"plain data", "just some text", "just some text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        compress_gz gz(memory(c.input));
        // Starts at 1 so that the check for 0 passes only if read_all has stored a result.
        ssize_t last = 1;
        EXPECT_TRUE(same_bytes(read_all(&gz, 1000, &last), c.output));
        EXPECT_EQ(last, 0);
        EXPECT_EQ(gz.error(), 0);
    }
}

TEST(Gzip, AlteredCrcFailsAfterTheData) {
    Bytes m = member("checked data");
    // The trailer is the last 8 bytes, so this flips one bit in the first byte of the CRC and
    // leaves the data and length intact.
    m[m.size() - 8] ^= 1;
    compress_gz gz(memory(m));
    char buf[100];
    // All 12 bytes are delivered before the mismatch is reported; a caller must read on to the end
    // to learn that the data was bad.
    EXPECT_EQ(gz.read(buf, sizeof buf), 12);
    EXPECT_EQ(Bytes(buf, 12), "checked data");
    EXPECT_EQ(gz.read(buf, sizeof buf), -1);
    EXPECT_EQ(gz.error(), -3);
}

TEST(Gzip, ReservedFlagIsRejected) {
    compress_gz gz(memory(member("x", 0x20)));
    // The header is examined during construction, so the error is set before the first read.
    EXPECT_EQ(gz.error(), -3);
    char buf[10];
    EXPECT_EQ(gz.read(buf, sizeof buf), -1);
}

TEST(Gzip, WrongDirectionFails) {
    compress_gz reader(memory(member("abc")));
    EXPECT_EQ(reader.write("x", 1), -1);
    EXPECT_EQ(reader.error(), -2);
    auto *out = new sink;
    compress_gz writer(out, "w");
    char buf[4];
    EXPECT_EQ(writer.read(buf, 4), -1);
    EXPECT_EQ(writer.error(), -2);
    // A mode with a level but neither direction fails at construction.
    compress_gz neither(memory("abc"), "9");
    EXPECT_EQ(neither.error(), -2);
}

} // namespace
