// The in-memory stream: chunks, reading back, peek and seek.
#include "streams/io_stream_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        ssize_t n = m.read(buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.rest);
        EXPECT_EQ(m.tell(), 8);
    }
    EXPECT_EQ(m.set_mod_time(1234567890123LL), 0);
    EXPECT_EQ(m.mod_time(), 1234567890123LL);
}

} // namespace
