// Room ahead for growing arrays: inside a scope a large block grown in small steps keeps its
// place once it has been given room, keeps its content, and gives the room back when it shrinks
// far; a block growing past 1 MiB moves once into reserved address space and grows in place from
// then on; outside any scope realloc asks the C runtime for exactly what it is asked.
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

// A block grown past 1 MiB inside a scope: in place from then on, its content kept, still
// growing in place after the scope; realloc to 0 and free release it, and one shrunk far is a
// heap block again.
TEST(ArrayGrowth, BlocksPastAMebibyteGrowInPlace) {
    for (int ending = 0; ending < 3; ++ending) {
        SCOPED_TRACE(ending);
        const size_t start = 900 << 10, step = 40 << 10;
        char *block = static_cast<char *>(malloc(start));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < start; ++i)
            block[i] = static_cast<char>(i % 251);
        char *placed = nullptr;
        size_t marked = 0;
        {
            ArrayGrowthScope scope;
            size_t size = start;
            while (size < (2 << 20)) {
                size += step;
                block = static_cast<char *>(grow(block, size));
                ASSERT_NE(block, nullptr);
            }
            placed = block;
            for (; size < (24 << 20); size += 1 << 20) {
                block = static_cast<char *>(grow(block, size));
                ASSERT_EQ(block, placed) << size;
                block[size - 1] = 'z';
                marked = size - 1;
            }
        }
        // Grown after the scope, too, it stays where it is.
        block = static_cast<char *>(grow(block, 30 << 20));
        ASSERT_EQ(block, placed);
        bool kept = true;
        for (size_t i = 0; i < start; ++i)
            kept = kept && block[i] == static_cast<char>(i % 251);
        EXPECT_TRUE(kept);
        EXPECT_EQ(block[marked], 'z');
        if (ending == 0) {
            free(block);
        } else if (ending == 1) {
            EXPECT_EQ(grow(block, 0), nullptr);
        } else {
            block = static_cast<char *>(grow(block, 4000));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[3999], static_cast<char>(3999 % 251));
            EXPECT_EQ(_msize(block), 4000u);
            free(block);
        }
    }
    // The heap's blocks are the heap's again: nothing is left in the table.
    void *plain = malloc(3 << 20);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(_msize(plain), size_t(3) << 20);
    free(plain);
}

} // namespace
