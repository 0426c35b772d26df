// Room ahead for growing arrays: the program's realloc and free (every executable is linked with
// "--wrap=realloc" and "--wrap=free", so the C runtime's are __real_realloc and __real_free) keep
// the C runtime's blocks and semantics and only ask for more than they were asked for while a
// scope is open.
//
// A block that grows past 1 MiB inside a scope moves, once, into address space reserved for it
// with room for many times its size, whose pages are committed as it grows: the heap would copy
// it into a new block on each growth step (and touch every copied page anew). Such blocks are
// known by their start in a small table, which realloc and free look in first; one that shrinks
// far goes back to the heap. (The C runtime's _msize does not know them; nothing asks it about
// libsolv's arrays.)
#include "core/array_growth.h"

#include "core/win.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" void *__real_realloc(void *block, size_t size);
extern "C" void __real_free(void *block);

namespace {

std::atomic<int> open_scopes{0};

// Blocks below this size grow as asked: the heap serves them from its own pages cheaply.
constexpr size_t large_block = 64 << 10;
// Blocks growing past this size within a scope move into reserved address space.
constexpr size_t reserved_block = 1 << 20;
// The address space reserved for such a block: this many times its size (at least), and pages
// committed in steps of at least this much.
constexpr size_t reserve_factor = 16;
constexpr size_t commit_step = 1 << 20;

struct ReservedBlock {
    char *base;
    size_t reserved;
    size_t committed;
    size_t size;
};

struct ReservedBlocks {
    std::mutex lock;
    std::vector<ReservedBlock> blocks;
};

// Never freed: blocks may be freed while static destructors run.
ReservedBlocks &reserved() {
    static ReservedBlocks *table = new ReservedBlocks;
    return *table;
}
std::atomic<int> reserved_count{0};

size_t round_up(size_t size, size_t step) {
    return (size + step - 1) / step * step;
}

// A block of reserved address space with `size` bytes usable; null when the system has no room.
ReservedBlock make_reserved(size_t size) {
    size_t reserve = round_up(std::max(size * reserve_factor, size_t(256) << 20), 64 << 10);
    char *base = static_cast<char *>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS));
    if (!base)
        return {nullptr, 0, 0, 0};
    size_t commit = std::min(reserve, round_up(size, commit_step));
    if (!VirtualAlloc(base, commit, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return {nullptr, 0, 0, 0};
    }
    return {base, reserve, commit, size};
}

// The table entry of a reserved block, or null; the caller holds the lock.
ReservedBlock *find_reserved(void *block) {
    for (ReservedBlock &entry : reserved().blocks)
        if (entry.base == block)
            return &entry;
    return nullptr;
}

void forget_reserved(void *block) {
    std::vector<ReservedBlock> &blocks = reserved().blocks;
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                [block](const ReservedBlock &entry) { return entry.base == block; }),
                 blocks.end());
    reserved_count.store(static_cast<int>(blocks.size()), std::memory_order_relaxed);
}

// realloc of a reserved block: it grows in place while its reservation lasts, else it moves
// into a larger one. Null on failure, the block unchanged; size 0 frees it, as realloc does.
void *realloc_reserved(ReservedBlock &entry, size_t size) {
    if (size == 0) {
        VirtualFree(entry.base, 0, MEM_RELEASE);
        forget_reserved(entry.base);
        return nullptr;
    }
    if (size < entry.committed / 4 && size < reserved_block) {
        void *small = malloc(size);
        if (!small)
            return nullptr;
        std::memcpy(small, entry.base, std::min(size, entry.size));
        VirtualFree(entry.base, 0, MEM_RELEASE);
        forget_reserved(entry.base);
        return small;
    }
    if (size <= entry.reserved) {
        if (size > entry.committed) {
            size_t commit = std::min(entry.reserved, round_up(std::max(size, entry.committed * 2), commit_step));
            if (!VirtualAlloc(entry.base + entry.committed, commit - entry.committed, MEM_COMMIT, PAGE_READWRITE))
                return nullptr;
            entry.committed = commit;
        }
        entry.size = size;
        return entry.base;
    }
    ReservedBlock larger = make_reserved(size);
    if (!larger.base)
        return nullptr;
    std::memcpy(larger.base, entry.base, entry.size);
    void *old = entry.base;
    VirtualFree(old, 0, MEM_RELEASE);
    forget_reserved(old);
    reserved().blocks.push_back(larger);
    reserved_count.store(static_cast<int>(reserved().blocks.size()), std::memory_order_relaxed);
    return larger.base;
}

} // namespace

extern "C" void *__wrap_realloc(void *block, size_t size) {
    if (block && reserved_count.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> guard(reserved().lock);
        if (ReservedBlock *entry = find_reserved(block))
            return realloc_reserved(*entry, size);
    }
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
    if (room >= reserved_block) {
        ReservedBlock entry = make_reserved(room);
        if (entry.base) {
            std::memcpy(entry.base, block, have);
            entry.size = size;
            {
                std::lock_guard<std::mutex> guard(reserved().lock);
                reserved().blocks.push_back(entry);
                reserved_count.store(static_cast<int>(reserved().blocks.size()), std::memory_order_relaxed);
            }
            __real_free(block);
            return entry.base;
        }
    }
    void *grown = __real_realloc(block, room);
    return grown ? grown : __real_realloc(block, size);
}

extern "C" void __wrap_free(void *block) {
    if (block && reserved_count.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> guard(reserved().lock);
        if (find_reserved(block)) {
            VirtualFree(block, 0, MEM_RELEASE);
            forget_reserved(block);
            return;
        }
    }
    __real_free(block);
}

ArrayGrowthScope::ArrayGrowthScope() {
    open_scopes.fetch_add(1, std::memory_order_relaxed);
}

ArrayGrowthScope::~ArrayGrowthScope() {
    open_scopes.fetch_sub(1, std::memory_order_relaxed);
}
