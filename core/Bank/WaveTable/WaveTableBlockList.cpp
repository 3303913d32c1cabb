/*
 * Owns one heap block per wave and sees that each goes back to the heap it came from. Moves hand
 * over the pointers and leave the source without entries, so its destructor frees nothing.
 */
#include "Bank/WaveTable/WaveTableBlockList.h"

#include <utility>

#include "Bank/PCM/DynamicHeap.h"

namespace Quorvane {

WaveTableBlockList::WaveTableBlockList(DynamicHeap* heap, int waveCount)
    : mHeap(heap), mBlocks(static_cast<std::size_t>(waveCount > 0 ? waveCount : 0), nullptr)
{
}

WaveTableBlockList::~WaveTableBlockList()
{
    Clear();
}

WaveTableBlockList::WaveTableBlockList(WaveTableBlockList&& other) noexcept
    : mHeap(other.mHeap), mBlocks(std::move(other.mBlocks))
{
    other.mBlocks.clear();
}

WaveTableBlockList& WaveTableBlockList::operator=(WaveTableBlockList&& other) noexcept
{
    if (this != &other) {
        // The old blocks belong to the old heap, so they must be freed before mHeap is replaced.
        Clear();
        mHeap = other.mHeap;
        mBlocks = std::move(other.mBlocks);
        other.mBlocks.clear();
    }
    return *this;
}

void WaveTableBlockList::Clear()
{
    for (std::uint16_t* block : mBlocks) {
        if (block != nullptr && mHeap != nullptr)
            mHeap->Free(block);
    }
    mBlocks.clear();
}

bool WaveTableBlockList::IsComplete() const
{
    // An empty list counts as complete.
    for (const std::uint16_t* block : mBlocks) {
        if (block == nullptr)
            return false;
    }
    return true;
}

void WaveTableBlockList::SetBlock(int wave, std::uint16_t* block)
{
    std::uint16_t*& entry = mBlocks[static_cast<std::size_t>(wave)];
    // Setting the block already there must not free it, or the entry would point at freed memory.
    if (entry != nullptr && entry != block && mHeap != nullptr)
        mHeap->Free(entry);
    entry = block;
}

const std::uint16_t* WaveTableBlockList::GetLevel(int wave, int level) const
{
    const std::uint16_t* block = GetBlock(wave);
    return block != nullptr ? block + static_cast<std::size_t>(level) * kLevelValues : nullptr;
}

} // namespace Quorvane
