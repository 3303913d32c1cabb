#pragma once

#include <cstdint>

#include "Modules/Effects/Chorus/ChorusAudioRateParams.h"

namespace Quorvane {

// The Modern Chorus's audio object: the trimmed input through the low and
// the high shelf into a 16384-sample line per channel (left half of the
// delay memory first), read back at the channel's base delay swept by the
// stereo LFO, interpolated between two neighbouring samples. Both channels
// run as lanes 0 and 1 of one four-lane vector.
//
// The line is never cleared: a read older than the first written sample is
// silent until the line has been written through once (the filled masks),
// so whatever the slot's memory held before never sounds.
class ChorusEffectDsp : public EffectDsp<ChorusAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = 16384;
    static constexpr std::uint32_t kLineMask = kLineLength - 1;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Smoothed trim and depth from the block, and the slot's delay memory;
    // the filters, the phase, the counter, the masks and the line stay.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetPhase() const { return mPhase; }
    std::uint32_t GetWriteCounter() const { return mWriteCounter; }

private:
    double mSmoothedTrim = 0.0;
    double mSmoothedDepth = 0.0;
    // Lanes 0 and 1: left and right.
    float mPreviousInput[4] = {};
    float mLowShelfOutput[4] = {};
    float mHighShelfOutput[4] = {};
    std::uint32_t mPhase = 0;
    std::uint32_t mWriteCounter = 0;
    float* mDelayMemory = nullptr;
    std::uint32_t mFilledMask[2] = {0, 0};
};

} // namespace Quorvane
