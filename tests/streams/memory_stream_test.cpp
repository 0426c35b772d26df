// The in-memory stream: chunks, reading back, peek and seek.
#include "streams/io_stream_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Checks that io_stream_memory presents separately stored chunks as one run of bytes. Each test
// writes or adopts pieces, seeks back, since adding data leaves the position at the end, and then
// reads or peeks across the borders between pieces. An empty write succeeds without adding a
// chunk, and a relative seek is refused with error 22.
TEST(MemoryStream, ChunksSeekAndRead) {
    io_stream_memory m;
    EXPECT_EQ(m.write("abc", 3), 3);
    EXPECT_EQ(m.write("", 0), 0);
    EXPECT_EQ(m.write("defgh", 5), 5);
    EXPECT_EQ(m.size(), 8);
    EXPECT_EQ(m.chunk_count(), 2u);
    EXPECT_EQ(m.tell(), 8);
    char buf[16] = {};
    EXPECT_EQ(m.read(buf, 10), 0); // at the end
    EXPECT_EQ(m.seek(0, IO_SEEK_SET), 0);
    EXPECT_EQ(m.read(buf, 10), 8);
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    EXPECT_EQ(m.error(), 0);
    EXPECT_EQ(m.seek(4, IO_SEEK_CUR), -1);
    EXPECT_EQ(m.error(), 22);
}

TEST(MemoryStream, SeekTargetsAndPeek) {
    io_stream_memory m;
    m.write("abc", 3);
    m.write("defgh", 5);
    const struct {
        int64_t offset;
        const char *rest;
    } cases[] = {{-5, "abcdefgh"}, {0, "abcdefgh"}, {2, "cdefgh"}, {3, "defgh"}, {7, "h"}, {8, ""}, {99, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(m.seek(c.offset, IO_SEEK_SET), 0);
        char buf[16];
        ssize_t peeked = m.peek(buf, 2);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(peeked)), std::string(c.rest).substr(0, 2));
        // Gives the whole rest, including the peeked bytes, because peek must not move the
        // position.
        ssize_t n = m.read(buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.rest);
        EXPECT_EQ(m.tell(), 8);
    }
    EXPECT_EQ(m.set_mod_time(1234567890123LL), 0);
    EXPECT_EQ(m.mod_time(), 1234567890123LL);
}

TEST(MemoryStream, AdoptedBlocks) {
    // A block is kept as it is, its first `length` bytes being the stream's, among written chunks.
    io_stream_memory m;
    m.write("abc", 3);
    std::unique_ptr<unsigned char[]> block(new unsigned char[8]);
    std::memcpy(block.get(), "defgh???", 8);
    unsigned char *kept = block.get();
    m.adopt(std::move(block), 5);
    // An empty block adds no chunk, so the count below is 3: "abc", the five bytes of the block,
    // and "ij".
    m.adopt(std::unique_ptr<unsigned char[]>(new unsigned char[4]), 0);
    m.write("ij", 2);
    EXPECT_EQ(m.size(), 10);
    EXPECT_EQ(m.tell(), 10);
    EXPECT_EQ(m.chunk_count(), 3u);
    // Nothing was copied: a change to the block shows in what the stream reads.
    kept[1] = 'E';
    // Offset 4 is the second byte of the block, as 3 written bytes come before it.
    ASSERT_EQ(m.seek(4, IO_SEEK_SET), 0);
    char buf[16] = {};
    ASSERT_EQ(m.peek(buf, 1), 1);
    EXPECT_EQ(buf[0], 'E');
    EXPECT_EQ(m.read(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "Efghij");

    io_stream_memory alone;
    std::unique_ptr<unsigned char[]> whole(new unsigned char[3]);
    std::memcpy(whole.get(), "xyz", 3);
    alone.adopt(std::move(whole), 3);
    ASSERT_EQ(alone.seek(0, IO_SEEK_SET), 0);
    EXPECT_EQ(alone.read(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
}

} // namespace
