/*
 * Hands out and takes back blocks within one arena, keeping each block's tags in the arena and the
 * list heads and bitmaps in the object. Allocation takes a block from a size-class list through
 * FindFree and lets Use cut it, the remainder going back through Insert. Free checks the tags with
 * FindAllocated, joins free neighbours and inserts the result. Between public calls the free
 * flags, back links, lists and bitmaps must agree, which Verify tests. Attach must succeed before
 * anything can be allocated.
 */
#include "System/SegregatedFitAllocator.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace Quorvane {

static_assert(sizeof(void*) == 8 && sizeof(std::uintptr_t) == 8, "the block layout assumes 64-bit words");

// A block seen from the word before its size word. `previous` is the last
// word of the previous block's payload and is valid only while that block is
// free; `nextFree` and `previousFree` are the first words of this block's
// payload and are valid only while this block is free. The payload starts
// after `size`.
struct SegregatedFitAllocator::Block {
    Block* previous;
    std::uintptr_t size;  // payload bytes | flags
    Block* nextFree;
    Block* previousFree;
};

namespace {

constexpr std::uintptr_t kFreeFlag = 1;
constexpr std::uintptr_t kPreviousFreeFlag = 2;
constexpr std::uintptr_t kFlagMask = 7;
constexpr std::size_t kGranularity = SegregatedFitAllocator::kGranularity;
// A free block split off in front of an aligned payload: a size word and a
// minimum payload.
constexpr std::size_t kMinGap = SegregatedFitAllocator::kBlockOverhead + SegregatedFitAllocator::kMinBlockSize;
// Covers `previous` and `size`, though a block costs just 8 bytes: `previous` overlaps the last
// word of the payload before it.
constexpr std::size_t kPayloadOffset = 16;  // from the Block pointer

using Block = SegregatedFitAllocator::Block;

inline std::size_t SizeOf(const Block* block) { return block->size & ~kFlagMask; }
inline bool IsFree(const Block* block) { return (block->size & kFreeFlag) != 0; }
inline bool IsPreviousFree(const Block* block) { return (block->size & kPreviousFreeFlag) != 0; }
inline void SetSize(Block* block, std::size_t size) { block->size = size | (block->size & kFlagMask); }
inline void SetFlag(Block* block, std::uintptr_t flag, bool on)
{
    block->size = on ? (block->size | flag) : (block->size & ~flag);
}

inline Block* At(std::uintptr_t address) { return reinterpret_cast<Block*>(address); }
inline std::uintptr_t AddressOf(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }
inline void* PayloadOf(Block* block) { return reinterpret_cast<void*>(AddressOf(block) + kPayloadOffset); }
inline Block* FromPayload(const void* payload) { return At(AddressOf(payload) - kPayloadOffset); }
// A block at A with size 24 has its payload from A + 16 to A + 40 and its successor at A + 32, so
// the successor's `previous` is that payload's last word.
inline Block* NextOf(const Block* block) { return At(AddressOf(block) + SegregatedFitAllocator::kBlockOverhead + SizeOf(block)); }

inline std::uintptr_t AlignUp(std::uintptr_t value, std::size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
inline int FloorLog2(std::size_t value) { return 63 - std::countl_zero(value); }

// The size a request occupies: a multiple of 8, at least the minimum block.
inline std::size_t AdjustRequest(std::size_t length)
{
    return std::max(static_cast<std::size_t>(AlignUp(length, kGranularity)), SegregatedFitAllocator::kMinBlockSize);
}

} // namespace

SegregatedFitAllocator::SegregatedFitAllocator() = default;

// The helpers of the allocation and release paths are forced inline: called
// out of line they cost a third of an allocate + free pair.

[[gnu::always_inline]] inline void SegregatedFitAllocator::MapInsert(std::size_t size, int& firstLevel, int& secondLevel)
{
    constexpr std::size_t kSmall = std::size_t{1} << kFirstLevelShift;
    if (size < kSmall) {
        firstLevel = 0;
        secondLevel = static_cast<int>(size / (kSmall / kSecondLevelCount));
        return;
    }
    const int top = FloorLog2(size);
    // For 304, `top` is 8 and 304 >> 3 is 38; the XOR drops the leading bit (32) and leaves 6, so
    // the class is (1, 6), covering 304 to 311.
    secondLevel = static_cast<int>((size >> (top - kSecondLevelLog2)) ^ kSecondLevelCount);
    firstLevel = top - kFirstLevelShift + 1;
}

[[gnu::always_inline]] inline bool SegregatedFitAllocator::MapSearch(std::size_t size, int& firstLevel, int& secondLevel)
{
    // Rounded up to the next class boundary, the class's smallest block is
    // at least `size`.
    if (size >= (std::size_t{1} << kFirstLevelShift))
        size += (std::size_t{1} << (FloorLog2(size) - kSecondLevelLog2)) - 1;
    // A search for 520 becomes 535 and yields class (2, 1), which starts at 528. A free block of
    // 520 is itself filed in (2, 0), but that class may also hold 512-byte blocks, which would be
    // too small.
    MapInsert(size, firstLevel, secondLevel);
    return firstLevel < kFirstLevelCount;
}

[[gnu::always_inline]] inline void SegregatedFitAllocator::Insert(Block* block)
{
    // The size must be final by now, since it picks the list; the block goes in at the head.
    int first = 0;
    int second = 0;
    MapInsert(SizeOf(block), first, second);
    Block* head = mHeads[first][second];
    block->nextFree = head;
    block->previousFree = nullptr;
    if (head != nullptr)
        head->previousFree = block;
    mHeads[first][second] = block;
    mFirstLevelMap |= std::uint64_t{1} << first;
    mSecondLevelMaps[first] |= std::uint32_t{1} << second;
}

[[gnu::always_inline]] inline void SegregatedFitAllocator::Remove(Block* block)
{
    Block* next = block->nextFree;
    Block* previous = block->previousFree;
    if (next != nullptr)
        next->previousFree = previous;
    // A block with a predecessor leaves the head and the bitmaps as they are. Without one it is
    // the head, and its class is recomputed from its size, which must therefore be unchanged since
    // Insert.
    if (previous != nullptr) {
        previous->nextFree = next;
        return;
    }
    int first = 0;
    int second = 0;
    MapInsert(SizeOf(block), first, second);
    mHeads[first][second] = next;
    if (next == nullptr)
        ClearListBit(first, second);
}

[[gnu::always_inline]] inline void SegregatedFitAllocator::ClearListBit(int first, int second)
{
    mSecondLevelMaps[first] &= ~(std::uint32_t{1} << second);
    if (mSecondLevelMaps[first] == 0)
        mFirstLevelMap &= ~(std::uint64_t{1} << first);
}

[[gnu::always_inline]] inline SegregatedFitAllocator::Block* SegregatedFitAllocator::FindFree(std::size_t size)
{
    int first = 0;
    int second = 0;
    if (!MapSearch(size, first, second))
        return nullptr;
    // Keeps the classes from `second` upward within this first level; lower ones could hold blocks
    // that do not fit.
    std::uint32_t secondMap = mSecondLevelMaps[first] & (~std::uint32_t{0} << second);
    if (secondMap == 0) {
        // Every block of a higher first level fits, so the lowest non-empty class there is taken.
        // `first` is at most 32, which keeps the shift below 64.
        const std::uint64_t firstMap = mFirstLevelMap & (~std::uint64_t{0} << (first + 1));
        if (firstMap == 0)
            return nullptr;
        first = std::countr_zero(firstMap);
        secondMap = mSecondLevelMaps[first];
    }
    second = std::countr_zero(secondMap);
    // A set bit guarantees a non-null head. The block keeps its free flag, and its successor the
    // previous-free flag, until Use settles both.
    Block* block = mHeads[first][second];
    Block* next = block->nextFree;
    mHeads[first][second] = next;
    if (next != nullptr)
        next->previousFree = nullptr;
    else
        ClearListBit(first, second);
    return block;
}

[[gnu::always_inline]] inline void* SegregatedFitAllocator::Use(Block* block, std::size_t size)
{
    const std::size_t available = SizeOf(block);
    // kMinGap is 32: for size 104, a block of 136 is split and leaves a free block of 24, while
    // one of 128 is handed out whole, as 24 spare bytes cannot hold a size word and a minimum
    // payload.
    if (available >= size + kMinGap) {
        SetSize(block, size);
        Block* rest = NextOf(block);
        rest->size = (available - size - kBlockOverhead) | kFreeFlag;  // the block before it is used
        NextOf(rest)->previous = rest;
        Insert(rest);
    } else {
        SetFlag(NextOf(block), kPreviousFreeFlag, false);
    }
    SetFlag(block, kFreeFlag, false);
    return PayloadOf(block);
}

bool SegregatedFitAllocator::Attach(void* memory, std::size_t size)
{
    // Done before the checks, so a refused arena leaves the allocator with none.
    Detach();
    if (memory == nullptr)
        return false;
    const std::uintptr_t begin = AlignUp(AddressOf(memory), kGranularity);
    const std::uintptr_t end = (AddressOf(memory) + size) & ~std::uintptr_t{kGranularity - 1};
    if (end < begin || end - begin < kPoolOverhead + kBlockOverhead + kMinBlockSize || end - begin > kMaxArena)
        return false;
    mArenaBegin = begin;
    mArenaEnd = end;
    // The first block's `previous` word is never read (nothing precedes it);
    // it and the end block's size word are the pool overhead.
    Block* first = At(begin);
    // An aligned arena of 1024 bytes gives a first block of 1000, and the end block's size word
    // falls on the last 8 bytes.
    first->size = (end - begin - kPoolOverhead - kBlockOverhead) | kFreeFlag;
    Block* last = NextOf(first);
    last->size = kPreviousFreeFlag;  // size 0, used: merging stops here
    last->previous = first;
    Insert(first);
    return true;
}

void SegregatedFitAllocator::Detach()
{
    mArenaBegin = 0;
    mArenaEnd = 0;
    mFirstLevelMap = 0;
    std::fill(std::begin(mSecondLevelMaps), std::end(mSecondLevelMaps), 0u);
    for (auto& row : mHeads)
        std::fill(std::begin(row), std::end(row), nullptr);
}

void* SegregatedFitAllocator::Allocate(std::size_t length)
{
    // The length limit comes before the rounding, which could wrap for lengths near the top of the
    // type.
    if (!HasArena() || length > kMaxRequest)
        return nullptr;
    const std::size_t size = AdjustRequest(length);
    Block* block = FindFree(size);
    return block != nullptr ? Use(block, size) : nullptr;
}

void* SegregatedFitAllocator::AllocateAligned(std::size_t length, std::size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kMaxAlignment)
        return nullptr;
    if (alignment <= kGranularity)
        return Allocate(length);
    if (!HasArena() || length > kMaxRequest)
        return nullptr;
    const std::size_t size = AdjustRequest(length);
    // The payload moves forward by less than alignment + kMinGap.
    Block* block = FindFree(size + alignment + kMinGap);
    if (block == nullptr)
        return nullptr;
    const std::uintptr_t payload = AddressOf(PayloadOf(block));
    std::uintptr_t aligned = AlignUp(payload, alignment);
    // A gap under 32 bytes cannot form a free block, so the payload moves further. With alignment
    // 64, a payload at 0x1030 would move to 0x1040, a gap of 16; it goes to 0x1080 instead, a gap
    // of 80.
    if (aligned != payload && aligned - payload < kMinGap)
        aligned = AlignUp(payload + kMinGap, alignment);
    const std::size_t gap = aligned - payload;
    if (gap != 0) {
        // The bytes in front stay free as a block of their own; its previous
        // neighbour is used, since free neighbours are always merged.
        const std::size_t whole = SizeOf(block);
        // A gap of 80 becomes a free block of 72, and the moved block starts 80 bytes later. Out
        // of 200 bytes it keeps 120, its size word being paid for by the gap.
        SetSize(block, gap - kBlockOverhead);
        Block* moved = NextOf(block);
        moved->size = (whole - gap) | kFreeFlag | kPreviousFreeFlag;
        moved->previous = block;
        NextOf(moved)->previous = moved;
        Insert(block);
        block = moved;
    }
    return Use(block, size);
}

[[gnu::always_inline]] inline SegregatedFitAllocator::Block* SegregatedFitAllocator::FindAllocated(const void* pointer) const
{
    const std::uintptr_t address = AddressOf(pointer);
    if (!Contains(pointer) || (address & (kGranularity - 1)) != 0)
        return nullptr;
    Block* block = FromPayload(pointer);
    const std::size_t size = SizeOf(block);
    // The size limit puts the next block's size word no further than the end block's, so the read
    // below stays in the arena. Contains has already ruled out underflow in the subtraction.
    if (IsFree(block) || size < kMinBlockSize || size > mArenaEnd - address - kBlockOverhead)
        return nullptr;
    Block* next = NextOf(block);
    if (IsPreviousFree(next))
        return nullptr;
    return block;
}

std::size_t SegregatedFitAllocator::Free(void* pointer)
{
    Block* block = FindAllocated(pointer);
    if (block == nullptr)
        return 0;
    const std::size_t freedSize = SizeOf(block);
    SetFlag(block, kFreeFlag, true);
    if (IsPreviousFree(block)) {
        Block* previous = block->previous;
        // Taken out of its list while its size still names the right class. A free neighbour of 40
        // and a block of 24 then make 40 + 8 + 24 = 72.
        Remove(previous);
        SetSize(previous, SizeOf(previous) + kBlockOverhead + SizeOf(block));
        block = previous;
    }
    Block* next = NextOf(block);
    // The end block is marked used, so merging stops before the end of the arena.
    if (IsFree(next)) {
        Remove(next);
        SetSize(block, SizeOf(block) + kBlockOverhead + SizeOf(next));
        next = NextOf(block);
    }
    // Flag and link go together: a later Free of the successor follows the link when the flag is
    // set.
    SetFlag(next, kPreviousFreeFlag, true);
    next->previous = block;
    Insert(block);
    return freedSize;
}

bool SegregatedFitAllocator::Contains(const void* pointer) const
{
    const std::uintptr_t address = AddressOf(pointer);
    // The first payload starts 16 bytes in, and the last 8 bytes are the end block's size word.
    return HasArena() && address >= mArenaBegin + kPayloadOffset && address < mArenaEnd - 8;
}

std::size_t SegregatedFitAllocator::GetCapacity() const
{
    return HasArena() ? mArenaEnd - mArenaBegin - kPoolOverhead : 0;
}

bool SegregatedFitAllocator::Verify(Statistics* statistics) const
{
    Statistics local;
    Statistics& stats = statistics != nullptr ? *statistics : local;
    stats = Statistics();
    if (!HasArena())
        return mFirstLevelMap == 0;

    const std::uintptr_t lastSizeWord = mArenaEnd - 8;
    const Block* block = At(mArenaBegin);
    bool previousFree = false;
    const Block* previous = nullptr;
    while (AddressOf(block) + 8 != lastSizeWord) {
        const std::size_t size = SizeOf(block);
        if (IsPreviousFree(block) != previousFree || size < kMinBlockSize || (size & (kGranularity - 1)) != 0)
            return false;
        // Checked before NextOf is followed, so that a damaged size cannot lead the walk outside
        // the arena.
        if (AddressOf(block) + 8 + kBlockOverhead + size > lastSizeWord)
            return false;
        if (previousFree && (block->previous != previous || IsFree(block)))
            return false;  // a stale link, or two free neighbours left unmerged
        ++stats.blockCount;
        if (IsFree(block)) {
            ++stats.freeBlockCount;
            stats.freeBytes += size + kBlockOverhead;
            stats.largestFreeBlock = std::max(stats.largestFreeBlock, size);
        } else {
            stats.usedBytes += size + kBlockOverhead;
        }
        previousFree = IsFree(block);
        previous = block;
        block = NextOf(block);
    }
    if (SizeOf(block) != 0 || IsFree(block) || IsPreviousFree(block) != previousFree)
        return false;
    if (previousFree && block->previous != previous)
        return false;

    std::size_t listed = 0;
    for (int first = 0; first < kFirstLevelCount; ++first) {
        if (((mFirstLevelMap >> first) & 1) != (mSecondLevelMaps[first] != 0 ? 1u : 0u))
            return false;
        for (int second = 0; second < kSecondLevelCount; ++second) {
            const Block* head = mHeads[first][second];
            if (((mSecondLevelMaps[first] >> second) & 1) != (head != nullptr ? 1u : 0u))
                return false;
            const Block* before = nullptr;
            for (const Block* entry = head; entry != nullptr; entry = entry->nextFree) {
                int entryFirst = 0;
                int entrySecond = 0;
                MapInsert(SizeOf(entry), entryFirst, entrySecond);
                if (!IsFree(entry) || entry->previousFree != before || entryFirst != first || entrySecond != second)
                    return false;
                // Counting against the free blocks found by the walk also ends the loop when a
                // damaged list runs in a circle.
                if (++listed > stats.freeBlockCount)
                    return false;
                before = entry;
            }
        }
    }
    // The counts differ when a free block is in no list.
    return listed == stats.freeBlockCount && stats.usedBytes + stats.freeBytes == GetCapacity();
}

} // namespace Quorvane
