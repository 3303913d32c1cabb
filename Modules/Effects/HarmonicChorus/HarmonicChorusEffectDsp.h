#pragma once

#include <cstdint>

#include "Modules/Effects/HarmonicChorus/HarmonicChorusAudioRateParams.h"

namespace Quorvane {

// The Harmonic Chorus's audio object: a complementary first-order crossover
// splits each channel into a low and a high band; the high band (plus the
// fed-back chorus signal) goes into an 8192-sample line per channel (left
// half of the delay memory first), read back at the pre-delay swept by the
// stereo LFO, interpolated, damped and mixed with the two bands at their
// levels. Both channels run as lanes 0 and 1 of one four-lane vector.
//
// The line input is limited to ±kLineLimit, so full positive or negative
// feedback (a loop gain of one) cannot build up without bound; ordinary
// signals never reach the limit. The line is never cleared: a read older
// than the first written sample is silent until the line has been written
// through once (the filled masks).
class HarmonicChorusEffectDsp : public EffectDsp<HarmonicChorusAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = 8192;
    static constexpr std::uint32_t kLineMask = kLineLength - 1;
    static constexpr float kLineLimit = 10000.0f;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The previous chorus samples to 0 and the slot's delay memory taken;
    // the smoothed values, the filter states, the phase, the counter, the
    // masks and the line stay.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetPhase() const { return mPhase; }
    double GetSmoothedLowGain() const { return mSmoothedLow; }
    double GetSmoothedHighGain() const { return mSmoothedHigh; }

private:
    double mSmoothedDepth = 0.0;
    double mSmoothedLow = 0.0;
    double mSmoothedHigh = 0.0;
    double mSmoothedChorus = 0.0;
    // Lanes 0 and 1: left and right.
    float mPreviousChorus[4] = {};
    std::uint32_t mPhase = 0;
    std::uint32_t mWriteCounter = 0;
    float* mDelayMemory = nullptr;
    std::uint32_t mFilledMask[2] = {0, 0};
    float mDampingState[4] = {};
    float mPreviousInput[4] = {};
    float mLowBand[4] = {};
    float mHighBand[4] = {};
};

} // namespace Quorvane
