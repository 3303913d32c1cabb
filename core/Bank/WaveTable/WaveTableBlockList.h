#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvane {

class DynamicHeap;

// The generated levels of a wave table: one sample-heap block per wave,
// each kLevelCount levels of kLevelValues half-precision values (see
// WaveTableGenerator for their layout). Owns its blocks and gives them back
// to their heap when it is cleared, replaced or destroyed. An entry may be
// null (a wave not generated: cancelled, or the heap refused it).
//
// Move-only. Not thread-safe, except that distinct entries may be set from
// distinct threads at once (SetBlock).
class WaveTableBlockList {
public:
    static constexpr int kLevelCount = 20;
    // Value 0 repeats the wave's last sample, values 1 .. 2048 are the wave,
    // values 2049 .. 2051 repeat its first three samples.
    static constexpr int kLevelValues = 2052;
    static constexpr std::size_t kLevelBytes = kLevelValues * sizeof(std::uint16_t);
    static constexpr std::size_t kBlockBytes = kLevelCount * kLevelBytes;

    WaveTableBlockList() = default;
    // `waveCount` null entries whose blocks belong to `heap`.
    WaveTableBlockList(DynamicHeap* heap, int waveCount);
    ~WaveTableBlockList();
    WaveTableBlockList(WaveTableBlockList&& other) noexcept;
    WaveTableBlockList& operator=(WaveTableBlockList&& other) noexcept;
    WaveTableBlockList(const WaveTableBlockList&) = delete;
    WaveTableBlockList& operator=(const WaveTableBlockList&) = delete;

    // Frees every block; no entries are left.
    void Clear();

    int GetWaveCount() const { return static_cast<int>(mBlocks.size()); }
    // Every entry holds a block.
    bool IsComplete() const;
    // Takes `block` (from this list's heap) as entry `wave`, freeing the
    // block there before.
    void SetBlock(int wave, std::uint16_t* block);
    const std::uint16_t* GetBlock(int wave) const { return mBlocks[static_cast<std::size_t>(wave)]; }
    // Level `level` of wave `wave`; null when the wave has no block.
    const std::uint16_t* GetLevel(int wave, int level) const;

private:
    DynamicHeap* mHeap = nullptr;
    std::vector<std::uint16_t*> mBlocks;
};

} // namespace Quorvane
