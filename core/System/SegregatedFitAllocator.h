#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane {

// A two-level segregated-fit allocator over one arena that its owner hands
// it. It never allocates memory itself and never falls back to another heap.
//
// Free blocks are kept in size classes: the first level by power of two, the
// second by 32 linear subdivisions of it (blocks under 256 bytes in classes
// of 8 bytes), each class with its own list and bitmaps over both levels, so
// Allocate, AllocateAligned and Free take constant time. A freed block is
// merged with free physical neighbours at once (boundary tags), so freeing
// every block leaves the arena as one free block again.
//
// Costs: each block carries kBlockOverhead bytes in front of its payload, the
// arena kPoolOverhead bytes; block sizes are multiples of 8 and at least
// kMinBlockSize, payloads are 8-aligned. Summed over all blocks, free or not,
// GetBlockSize + kBlockOverhead is GetCapacity.
//
// A request finds a block of the smallest class whose every block fits; a
// request that no such class holds returns null, also when a larger block of
// its own class would fit (so a request of exactly the largest free block may
// fail). The result depends only on the history of calls.
//
// Not thread-safe: the owner serialises all calls. 64-bit targets only.
class SegregatedFitAllocator {
public:
    static constexpr std::size_t kBlockOverhead = 8;
    static constexpr std::size_t kPoolOverhead = 16;
    static constexpr std::size_t kMinBlockSize = 24;
    // Block sizes are multiples of it, plain payloads aligned to it.
    static constexpr std::size_t kGranularity = 8;
    // Largest length Allocate and AllocateAligned accept (512 GiB).
    static constexpr std::size_t kMaxRequest = std::size_t{1} << 39;
    // Largest alignment AllocateAligned accepts (1 GiB).
    static constexpr std::size_t kMaxAlignment = std::size_t{1} << 30;
    // Largest arena Attach accepts (just under 1 TiB).
    static constexpr std::size_t kMaxArena = (std::size_t{1} << 40) - 8;

    SegregatedFitAllocator();
    SegregatedFitAllocator(const SegregatedFitAllocator&) = delete;
    SegregatedFitAllocator& operator=(const SegregatedFitAllocator&) = delete;

    // Manages [memory, memory + size) from now on, all of it free; a previous
    // arena is forgotten (its blocks are no longer known). The bytes before
    // the first 8-aligned address and after the last are not used. False,
    // with no arena, when fewer than kPoolOverhead + kBlockOverhead +
    // kMinBlockSize usable bytes remain or the arena is larger than
    // kMaxArena.
    bool Attach(void* memory, std::size_t size);
    // Forgets the arena; the memory stays its owner's.
    void Detach();
    bool HasArena() const { return mArenaEnd != 0; }

    // A block of at least `length` bytes (a minimum block for 0), 8-aligned;
    // null when no class holds a fitting block, without an arena, or for a
    // length above kMaxRequest.
    void* Allocate(std::size_t length);
    // As Allocate, the payload aligned to `alignment`, a power of two (1..8
    // means no more than 8). Null also for an alignment that is not a power of
    // two or is above kMaxAlignment. It needs a free block of about length +
    // alignment + 32 bytes.
    void* AllocateAligned(std::size_t length, std::size_t alignment);
    // Returns a block and answers its size (GetBlockSize); 0, with nothing
    // changed, for a pointer that is not an allocated block of the arena
    // (null, foreign, interior or already freed pointers are recognised as
    // far as the boundary tags tell).
    std::size_t Free(void* block);

    // The usable size of an allocated block (at least what was asked for).
    // `block` must be one that Allocate or AllocateAligned returned.
    std::size_t GetBlockSize(const void* block) const
    {
        return *reinterpret_cast<const std::uintptr_t*>(static_cast<const unsigned char*>(block) - kBlockOverhead)
            & ~std::uintptr_t{kGranularity - 1};
    }
    // The pointer lies inside the arena's payload area.
    bool Contains(const void* pointer) const;
    // Bytes of all blocks with their overheads: the arena's usable size minus
    // kPoolOverhead; 0 without an arena.
    std::size_t GetCapacity() const;

    struct Statistics {
        std::size_t blockCount = 0;
        std::size_t freeBlockCount = 0;
        // Sums of GetBlockSize + kBlockOverhead.
        std::size_t usedBytes = 0;
        std::size_t freeBytes = 0;
        std::size_t largestFreeBlock = 0;
    };
    // Walks every block and every free list and checks the boundary tags,
    // the merging of neighbours, the lists and the bitmaps. Linear in the
    // number of blocks: for tests and diagnosis. False on the first
    // inconsistency; `statistics` (may be null) is filled either way.
    bool Verify(Statistics* statistics = nullptr) const;

    // The boundary tags of a block (layout private to the implementation).
    struct Block;

private:

    static constexpr int kSecondLevelLog2 = 5;
    static constexpr int kSecondLevelCount = 1 << kSecondLevelLog2;
    static constexpr int kFirstLevelShift = kSecondLevelLog2 + 3;
    static constexpr int kFirstLevelLimit = 40;  // block sizes stay below 2^40
    static constexpr int kFirstLevelCount = kFirstLevelLimit - kFirstLevelShift + 1;

    static void MapInsert(std::size_t size, int& firstLevel, int& secondLevel);
    // The class from which every block fits `size`; false when beyond the
    // classes.
    static bool MapSearch(std::size_t size, int& firstLevel, int& secondLevel);

    void Insert(Block* block);
    void Remove(Block* block);
    // The list of the class has become empty.
    void ClearListBit(int firstLevel, int secondLevel);
    // Takes a block that fits `size` out of its list; null when none.
    Block* FindFree(std::size_t size);
    // `block` is out of the lists; it is cut to `size` (the rest freed) and
    // marked used.
    void* Use(Block* block, std::size_t size);
    Block* FindAllocated(const void* pointer) const;

    std::uintptr_t mArenaBegin = 0;  // 8-aligned start of the arena
    std::uintptr_t mArenaEnd = 0;    // 8-aligned end, just past the end block's size word
    std::uint64_t mFirstLevelMap = 0;
    std::uint32_t mSecondLevelMaps[kFirstLevelCount] = {};
    Block* mHeads[kFirstLevelCount][kSecondLevelCount] = {};
};

} // namespace Quorvane
