#pragma once

#include <cstdint>

#include "Modules/Effects/MasteringLimiter/MasteringLimiterAudioRateParams.h"

namespace Quorvane {

struct MasteringLimiterKernel;

// The Mastering Limiter's processor, four frames at a time: the scaled input's
// frame peaks over the coming 65 frames (not below the threshold) give a
// target gain 1/P, taken at once when it falls and approached by the release
// coefficient when it rises; the gains are smoothed by the 65-tap
// raised-cosine window and applied to the audio delayed by 64 frames, which
// is then clipped at full scale and scaled to the ceiling.
//
// Delay memory (128 words): 16 entries of four stereo frames. Reset clears
// it, so the first 64 frames of the limited path are silent. "Mixer" thread
// only.
class MasteringLimiterEffectDsp : public EffectDsp<MasteringLimiterAudioRateParams> {
public:
    static constexpr int kGroups = 16;
    static constexpr std::uint32_t kDelayWords = 128;
    // Gains before the window's reach that the table's zero weights touch.
    static constexpr int kHistoryPadding = 4;

    MasteringLimiterEffectDsp();

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override;

    double inputSmoother = 0.0;
    double ceilingSmoother = 0.0;
    std::uint32_t peakRingPosition = 0;
    // The frame peaks of the last 64 frames, oldest group at the position.
    float peakRing[kGroups][4] = {};
    float gainState = 0.0f;
    // Per-frame gains: the previous block's, then the current block's, with
    // padding on both sides for the window's zero weights.
    float gainHistory[kHistoryPadding + 128 + 2 * kHistoryPadding] = {};
    std::uint32_t delayCounter = 0;
    float* delayMemory = nullptr;
    // Sequence, then the held reading (Q15): the layout the meter reads.
    std::int16_t meterReport[2] = {};
    // The smallest smoothed gain of the last block.
    float lastBlockMinimumGain = 0.0f;

private:
    const MasteringLimiterKernel* mKernel;
};

} // namespace Quorvane
