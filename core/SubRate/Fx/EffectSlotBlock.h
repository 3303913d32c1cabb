#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Quorvane {

class EffectAlgorithmBase;
class EffectBaseAudioRateParams;

// What the control side tells an effect slot each block, and what the slot
// fader copies into its own local copy.
struct EffectSlotBlockHeader {
    // The sub-rate block count at the last write.
    std::uint32_t stamp = 0;
    // The performance slot (0 or 1) the effect sounds in; -1 unassigned.
    std::int8_t soundingIndex = -1;
    bool enabled = false;
    // Incremented whenever `enabled` changes; the fader acknowledges it once
    // it has followed.
    std::uint32_t generation = 0;
    // The meter counts the reader has seen: input left, input right, output
    // left, output right.
    std::array<std::uint16_t, 4> meterAcknowledgements{};
};

// The control block of one effect slot: written by the control side in the
// sub-rate pass of the "Main Audio" thread, read by the slot fader on the
// "Mixer" thread of the same period (the period's barrier orders them). It
// holds the parameter block of its algorithm in a fixed room.
class EffectSlotBlock {
public:
    // Room for the largest effect's audio-rate parameter block.
    static constexpr std::size_t kParamsRoom = 448;

    EffectSlotBlock() = default;
    EffectSlotBlock(const EffectSlotBlock&) = delete;
    EffectSlotBlock& operator=(const EffectSlotBlock&) = delete;

    // When `algorithm`'s registry index differs from the block's, builds the
    // algorithm's parameter block in the room and keeps its index. No
    // allocation.
    void SetAlgorithm(const EffectAlgorithmBase& algorithm);

    // -1 before the first SetAlgorithm.
    std::int32_t GetAlgorithmIndex() const { return mAlgorithmIndex; }
    // Null before the first SetAlgorithm.
    EffectBaseAudioRateParams* GetParams() { return mParams; }
    const EffectBaseAudioRateParams* GetParams() const { return mParams; }

    EffectSlotBlockHeader header;

private:
    std::int32_t mAlgorithmIndex = -1;
    EffectBaseAudioRateParams* mParams = nullptr;
    alignas(16) unsigned char mParamsRoom[kParamsRoom];
};

} // namespace Quorvane
