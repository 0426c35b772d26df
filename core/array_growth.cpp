// Room ahead for growing arrays: the program's realloc (every executable is linked with
// "--wrap=realloc", so the C runtime's is __real_realloc) keeps the C runtime's blocks and
// semantics and only asks for more than it was asked for while a scope is open.
#include "core/array_growth.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" void *__real_realloc(void *block, size_t size);

namespace {

std::atomic<int> open_scopes{0};

// Blocks below this size grow as asked: the heap serves them from its own pages cheaply.
constexpr size_t large_block = 64 << 10;

} // namespace

extern "C" void *__wrap_realloc(void *block, size_t size) {
    if (!block || size == 0 || open_scopes.load(std::memory_order_relaxed) == 0)
        return __real_realloc(block, size);
    size_t have = _msize(block);
    if (have == static_cast<size_t>(-1))
        return __real_realloc(block, size);
    // A step within the room given before, or a small shrink: the block stays.
    if (size <= have && size >= have / 4)
        return block;
    if (size <= have || size < large_block)
        return __real_realloc(block, size);
    size_t room = have + have / 2;
    if (room < size)
        room = size;
    void *grown = __real_realloc(block, room);
    return grown ? grown : __real_realloc(block, size);
}

ArrayGrowthScope::ArrayGrowthScope() {
    open_scopes.fetch_add(1, std::memory_order_relaxed);
}

ArrayGrowthScope::~ArrayGrowthScope() {
    open_scopes.fetch_sub(1, std::memory_order_relaxed);
}
