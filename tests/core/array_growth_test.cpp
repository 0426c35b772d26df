// Room ahead for growing arrays: inside a scope a large block grown in small steps keeps its
// place once it has been given room, keeps its content, and gives the room back when it shrinks
// far; outside any scope realloc asks the C runtime for exactly what it is asked.
#include "core/array_growth.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

// realloc through a volatile pointer, so the compiler cannot fold the calls.
void *(*volatile grow)(void *, size_t) = realloc;

TEST(ArrayGrowth, LargeBlocksGetRoomInsideAScope) {
    const size_t start = 256 << 10, step = 1536;
    char *block = static_cast<char *>(malloc(start));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'k', start);
    {
        ArrayGrowthScope scope;
        block = static_cast<char *>(grow(block, start + step));
        ASSERT_NE(block, nullptr);
        EXPECT_GE(_msize(block), start + start / 2);
        char *placed = block;
        // Every later step within the room keeps the block where it is.
        for (size_t size = start + 2 * step; size < start + start / 2; size += step) {
            block = static_cast<char *>(grow(block, size));
            ASSERT_EQ(block, placed) << size;
        }
        EXPECT_EQ(block[0], 'k');
        EXPECT_EQ(block[start - 1], 'k');
        // A small shrink keeps it too; a large one lets the C runtime make it small.
        EXPECT_EQ(grow(block, start), placed);
        block = static_cast<char *>(grow(block, 1000));
        ASSERT_NE(block, nullptr);
        EXPECT_LT(_msize(block), size_t(64 << 10));
        EXPECT_EQ(block[999], 'k');
        // Small blocks grow as asked.
        block = static_cast<char *>(grow(block, 2000));
        EXPECT_EQ(_msize(block), 2000u);
    }
    // Without a scope: as asked.
    block = static_cast<char *>(grow(block, start + step));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(_msize(block), start + step);
    EXPECT_EQ(block[0], 'k');
    free(block);

    // realloc of nothing allocates, realloc to 0 frees, also inside a scope.
    ArrayGrowthScope scope;
    void *fresh = grow(nullptr, 300000);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(_msize(fresh), 300000u);
    grow(fresh, 0);
}

} // namespace
