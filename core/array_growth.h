// Room ahead for arrays that grow by small steps. libsolv grows its arrays a few percent at a
// time, each step a realloc; where the C runtime's heap moves a large block on every such step
// (Wine's does, copying it), the steps cost more than the work. While an ArrayGrowthScope is
// open, a realloc that grows a block of 64 KiB or more gives it half as much again, and later
// steps within that room keep the block where it is; a block growing past 1 MiB moves once into
// reserved address space, where it grows in place from then on.
#pragma once

class ArrayGrowthScope {
public:
    ArrayGrowthScope();
    ~ArrayGrowthScope();
    ArrayGrowthScope(const ArrayGrowthScope &) = delete;
    ArrayGrowthScope &operator=(const ArrayGrowthScope &) = delete;
};
