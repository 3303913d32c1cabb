/*
 * Checks SegregatedFitAllocator on memory that the fixture owns and hands over through Attach. The
 * tests cover usable arenas, block sizes, alignment, a full arena, refused frees and a long random
 * run against a model. Verify checks the arena's structure and supplies the counts. After
 * everything is freed, several tests expect a single block, which shows that free neighbours were
 * merged.
 */
#include "System/SegregatedFitAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace Quorvane {
namespace {

using Statistics = SegregatedFitAllocator::Statistics;

// Addresses are compared as integers, because ordering pointers into unrelated objects has no
// defined result.
std::uintptr_t Address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

class SegregatedFitAllocatorTest : public testing::Test {
protected:
    // To be called before the test allocates. A second call would release the memory under an
    // arena that is still attached. The start is aligned to 64 bytes, so offsets in the arena are
    // the same in each run.
    void Attach(std::size_t size)
    {
        mMemory.reset(new (std::align_val_t{64}) unsigned char[size]);
        mSize = size;
        ASSERT_TRUE(mAllocator.Attach(mMemory.get(), size));
    }
    // True if the whole range lies in the arena; it may end exactly at the arena's end.
    bool Inside(const void* block, std::size_t length) const
    {
        const std::uintptr_t begin = Address(mMemory.get());
        return Address(block) >= begin && Address(block) + length <= begin + mSize;
    }
    Statistics Verified() const
    {
        Statistics statistics;
        EXPECT_TRUE(mAllocator.Verify(&statistics));
        return statistics;
    }

    // Memory from the aligned new must go back through the aligned delete with the same alignment,
    // which the default deleter of unique_ptr would not do.
    struct AlignedDelete {
        void operator()(unsigned char* memory) const { ::operator delete[](memory, std::align_val_t{64}); }
    };
    std::unique_ptr<unsigned char[], AlignedDelete> mMemory;
    std::size_t mSize = 0;
    SegregatedFitAllocator mAllocator;
};

TEST_F(SegregatedFitAllocatorTest, ArenaCostsThePoolOverheadAndStartsAsOneFreeBlock)
{
    Attach(1 << 20);
    EXPECT_EQ(mAllocator.GetCapacity(), (1u << 20) - SegregatedFitAllocator::kPoolOverhead);
    const Statistics statistics = Verified();
    EXPECT_EQ(statistics.blockCount, 1u);
    EXPECT_EQ(statistics.freeBytes, mAllocator.GetCapacity());
    // The free byte count includes the block's own overhead, while the largest free block is what
    // a caller could use of it.
    EXPECT_EQ(statistics.largestFreeBlock, mAllocator.GetCapacity() - SegregatedFitAllocator::kBlockOverhead);
}

TEST_F(SegregatedFitAllocatorTest, UnusableArenasAreRefused)
{
    constexpr std::size_t kSmallest = SegregatedFitAllocator::kPoolOverhead + SegregatedFitAllocator::kBlockOverhead
        + SegregatedFitAllocator::kMinBlockSize;
    alignas(8) unsigned char small[kSmallest + 8];
    EXPECT_FALSE(mAllocator.Attach(nullptr, 4096));
    // Rounding the start up to the 8-byte grid loses 7 bytes, so less than the smallest usable
    // arena remains.
    EXPECT_FALSE(mAllocator.Attach(small + 1, kSmallest));
    EXPECT_FALSE(mAllocator.HasArena());
    EXPECT_EQ(mAllocator.Allocate(8), nullptr);
    EXPECT_EQ(mAllocator.Free(small), 0u);
    // A misaligned start and end lose the bytes outside the 8-byte grid.
    ASSERT_TRUE(mAllocator.Attach(small + 1, sizeof(small) - 1));
    // The length is kSmallest + 7, and the 7 bytes before the grid are lost, which leaves exactly
    // kSmallest. Without the pool overhead that is one minimum block and its 8 bytes of overhead.
    EXPECT_EQ(mAllocator.GetCapacity(), SegregatedFitAllocator::kMinBlockSize + 8);
    EXPECT_NE(mAllocator.Allocate(1), nullptr);
}

TEST_F(SegregatedFitAllocatorTest, BlocksAreAtLeastTheLengthAskedFor)
{
    Attach(1 << 16);
    // Lengths are rounded up to a multiple of 8 and to at least 24: 25 becomes 32 and 4097 becomes
    // 4104. A length of 0 still gives a real block.
    const struct {
        std::size_t length;
        std::size_t blockSize;
    } cases[] = {{0, 24}, {1, 24}, {24, 24}, {25, 32}, {1000, 1000}, {4097, 4104}};
    for (const auto& c : cases) {
        void* block = mAllocator.Allocate(c.length);
        ASSERT_NE(block, nullptr) << c.length;
        EXPECT_EQ(Address(block) % 8, 0u);
        EXPECT_EQ(mAllocator.GetBlockSize(block), c.blockSize) << c.length;
        // Free returns the size of the block it released; 0 means that it refused.
        EXPECT_EQ(mAllocator.Free(block), c.blockSize);
    }
    EXPECT_EQ(Verified().blockCount, 1u);
}

TEST_F(SegregatedFitAllocatorTest, AlignedBlocksHonourEveryPowerOfTwo)
{
    Attach(4 << 20);
    std::vector<void*> blocks;
    // The blocks stay allocated while the alignment grows from 1 to 65536, so later ones have to
    // be placed around 50 earlier ones at the end. Alignments below 8 still give 8.
    for (std::size_t alignment = 1; alignment <= (1u << 16); alignment *= 2) {
        for (std::size_t length : {1u, 100u, 4104u}) {
            void* block = mAllocator.AllocateAligned(length, alignment);
            ASSERT_NE(block, nullptr) << alignment;
            EXPECT_EQ(Address(block) % std::max<std::size_t>(alignment, 8), 0u) << alignment;
            EXPECT_GE(mAllocator.GetBlockSize(block), length);
            EXPECT_TRUE(Inside(block, mAllocator.GetBlockSize(block)));
            blocks.push_back(block);
        }
    }
    // Checks the arena while the gaps left by alignment lie between live blocks, before the frees
    // merge them.
    Verified();
    for (void* block : blocks)
        EXPECT_NE(mAllocator.Free(block), 0u);
    EXPECT_EQ(Verified().blockCount, 1u);
}

TEST_F(SegregatedFitAllocatorTest, InvalidAlignmentsAndLengthsGiveNull)
{
    Attach(1 << 16);
    // 0, 3 and 48 are no powers of two, and the last value is one power above the limit.
    for (std::size_t alignment : {std::size_t{0}, std::size_t{3}, std::size_t{48}, SegregatedFitAllocator::kMaxAlignment * 2})
        EXPECT_EQ(mAllocator.AllocateAligned(16, alignment), nullptr) << alignment;
    EXPECT_EQ(mAllocator.Allocate(SegregatedFitAllocator::kMaxRequest + 1), nullptr);
    // The largest size_t would wrap to a small number if it were rounded up or had an overhead
    // added, so it must be refused before that.
    EXPECT_EQ(mAllocator.Allocate(~std::size_t{0}), nullptr);
    EXPECT_EQ(mAllocator.AllocateAligned(~std::size_t{0}, 64), nullptr);
    EXPECT_EQ(Verified().blockCount, 1u);
}

TEST_F(SegregatedFitAllocatorTest, FreeingAllInRandomOrderCoalescesToOneBlock)
{
    Attach(1 << 20);
    // The fixed seed repeats the same random numbers in each run, so a failing round can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<void*> blocks;
        while (void* block = mAllocator.AllocateAligned(random() % 3000, std::size_t{1} << (random() % 8)))
            blocks.push_back(block);
        // Makes sure that the round really filled the arena with many blocks; with few of them the
        // shuffle would prove little.
        ASSERT_GT(blocks.size(), 100u);
        std::shuffle(blocks.begin(), blocks.end(), random);
        for (void* block : blocks)
            ASSERT_NE(mAllocator.Free(block), 0u);
        const Statistics statistics = Verified();
        ASSERT_EQ(statistics.blockCount, 1u) << round;
        EXPECT_EQ(statistics.freeBytes, mAllocator.GetCapacity());
    }
}

TEST_F(SegregatedFitAllocatorTest, ExhaustionGivesNullTheSameWayEveryTime)
{
    Attach(1 << 18);
    std::vector<void*> first;
    while (void* block = mAllocator.Allocate(5000))
        first.push_back(block);
    ASSERT_FALSE(first.empty());
    // Taken when the arena is full. The failed requests that follow must leave the counts as they
    // are.
    const Statistics full = Verified();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mAllocator.Allocate(5000), nullptr);
    const Statistics after = Verified();
    EXPECT_EQ(after.blockCount, full.blockCount);
    EXPECT_EQ(after.freeBytes, full.freeBytes);
    EXPECT_NE(mAllocator.Allocate(after.largestFreeBlock / 2), nullptr);  // smaller requests still fit

    for (void* block : first)
        mAllocator.Free(block);
    // The half-size block from above is still live. Attaching again lays the arena out afresh, so
    // the second run starts from one free block like the first.
    mAllocator.Detach();
    ASSERT_TRUE(mAllocator.Attach(mMemory.get(), mSize));
    std::vector<void*> second;
    while (void* block = mAllocator.Allocate(5000))
        second.push_back(block);
    // The pointers themselves are compared: equal requests on an equal arena must give the same
    // addresses in the same order.
    EXPECT_EQ(second, first);
}

TEST_F(SegregatedFitAllocatorTest, ExactLargestBlockMayNotBeFoundButItsClassMinimumIs)
{
    Attach(100000);
    const std::size_t largest = mAllocator.GetCapacity() - SegregatedFitAllocator::kBlockOverhead;
    // Refused although a free block of just this size exists: a block is sure to be found only for
    // requests up to the start of its size class.
    EXPECT_EQ(mAllocator.Allocate(largest), nullptr);
    EXPECT_EQ(mAllocator.Allocate(largest + 1), nullptr);
    // The start of the largest block's class: every block of it fits.
    const int top = static_cast<int>(std::bit_width(largest)) - 1;
    // Each power of two is split into 32 classes. For a largest block of 99900 bytes top is 16, a
    // class spans 2048 bytes, and clearing the low 11 bits gives 98304.
    const std::size_t classStart = largest & ~((std::size_t{1} << (top - 5)) - 1);
    void* block = mAllocator.Allocate(classStart);
    ASSERT_NE(block, nullptr);
    // The block comes from the front of the arena, after 16 bytes of bookkeeping.
    EXPECT_EQ(Address(block), Address(mMemory.get()) + 16);
}

TEST_F(SegregatedFitAllocatorTest, ForeignInteriorAndRepeatedFreesAreRefused)
{
    Attach(1 << 16);
    void* a = mAllocator.Allocate(100);
    void* b = mAllocator.Allocate(100);
    int outside = 0;
    EXPECT_EQ(mAllocator.Free(nullptr), 0u);
    EXPECT_EQ(mAllocator.Free(&outside), 0u);
    // An address inside a live block is not the start of one, so it is refused and the block stays
    // allocated.
    EXPECT_EQ(mAllocator.Free(static_cast<char*>(a) + 1), 0u);
    EXPECT_NE(mAllocator.Free(a), 0u);
    // After the first free the block is no longer live, so the second call must change nothing.
    EXPECT_EQ(mAllocator.Free(a), 0u);
    EXPECT_TRUE(mAllocator.Contains(b));
    EXPECT_FALSE(mAllocator.Contains(&outside));
    // The three are the free block a, the live block b and the free rest. As b lies between the
    // free ones, they can't merge.
    EXPECT_EQ(Verified().blockCount, 3u);
}

// Random allocations and frees checked against a model of the live blocks:
// every block lies inside the arena, is aligned, overlaps no other, and keeps
// the bytes written into it until it is freed.
TEST_F(SegregatedFitAllocatorTest, RandomStressMatchesShadowModel)
{
    Attach(3 << 20);
    struct Live {
        std::size_t size;
        unsigned char fill;
    };
    // Ordered by address, so the neighbours of a new block can be looked up directly.
    std::map<std::uintptr_t, Live> live;
    std::mt19937 random(12345);
    std::size_t nulls = 0;
    for (int step = 0; step < 60000; ++step) {
        // Slightly more allocations than frees, so the arena fills up over the run. With no live
        // block there is nothing to free, so the step allocates.
        const bool allocate = live.empty() || random() % 100 < 55;
        if (allocate) {
            // A quarter of the lengths go up to 69999 and the others stay below 600, which mixes
            // large and small blocks and breaks up the free space.
            const std::size_t length = random() % 4 == 0 ? random() % 70000 : random() % 600;
            const std::size_t alignment = random() % 3 == 0 ? std::size_t{1} << (random() % 13) : 1;
            void* block = alignment == 1 ? mAllocator.Allocate(length) : mAllocator.AllocateAligned(length, alignment);
            if (block == nullptr) {
                ++nulls;
                continue;
            }
            const std::size_t size = mAllocator.GetBlockSize(block);
            ASSERT_GE(size, length);
            ASSERT_EQ(Address(block) % std::max<std::size_t>(alignment, 8), 0u);
            ASSERT_TRUE(Inside(block, size));
            const std::uintptr_t begin = Address(block);
            // The live blocks don't overlap one another, so it is enough to compare the new block
            // with the nearest one on each side.
            auto next = live.lower_bound(begin);
            if (next != live.end()) {
                ASSERT_LE(begin + size, next->first) << "overlaps the next block";
            }
            if (next != live.begin()) {
                auto previous = std::prev(next);
                ASSERT_LE(previous->first + previous->second.size, begin) << "overlaps the previous block";
            }
            const unsigned char fill = static_cast<unsigned char>(random());
            // Fills the full block size and not just the length asked for, so the rounded-up bytes
            // are also shown to belong to this block.
            std::memset(block, fill, size);
            live.emplace(begin, Live{size, fill});
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            unsigned char* bytes = reinterpret_cast<unsigned char*>(it->first);
            // Reads the block before it is freed: a changed byte means that another block or the
            // allocator's bookkeeping wrote into it.
            for (std::size_t i = 0; i < it->second.size; ++i)
                ASSERT_EQ(bytes[i], it->second.fill) << "block overwritten";
            ASSERT_EQ(mAllocator.Free(bytes), it->second.size);
            live.erase(it);
        }
        // Verify is spread out over the run. A failed allocation skips this check through its
        // continue.
        if (step % 5000 == 0) {
            const Statistics statistics = Verified();
            // Total blocks minus free ones are those in use, and the model must hold just as many.
            ASSERT_EQ(statistics.blockCount - statistics.freeBlockCount, live.size());
        }
    }
    EXPECT_GT(nulls, 0u);  // the arena ran full at times
    for (const auto& [address, block] : live)
        ASSERT_NE(mAllocator.Free(reinterpret_cast<void*>(address)), 0u);
    EXPECT_EQ(Verified().blockCount, 1u);
}

} // namespace
} // namespace Quorvane
