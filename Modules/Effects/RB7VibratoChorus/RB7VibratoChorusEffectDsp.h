#pragma once

#include <cstdint>

#include "Modules/Effects/RB7VibratoChorus/RB7VibratoChorusEffectAudioRateParams.h"

namespace Quorvane {

// The RB-7 Vibrato/Chorus's audio object: the stereo input summed to mono
// runs through the scanner model (a direct high-pass/low-pass path, and a
// chain of four first-order allpass stages swept by a smoothed triangle,
// filtered and read from a 64-sample line at a swept delay), and the mono
// result is mixed into both channels by the wet gain, smoothed once per four
// frames. Uses no slot delay memory.
class RB7VibratoChorusEffectDsp : public EffectDsp<RB7VibratoChorusEffectAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = 64;
    static constexpr std::uint32_t kLineMask = kLineLength - 1;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The smoothed scan and dry gains snapped to the block's; everything
    // else stays.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetPhase() const { return mPhase; }
    double GetSmoothedScanGain() const { return mSmoothedScan; }

private:
    double mSmoothedScan = 0.0;
    double mSmoothedDry = 0.0;
    float mDirectLowPass = 0.0f;
    float mPreviousScaledInput = 0.0f;
    float mDirectHighPass = 0.0f;
    std::uint32_t mPhase = 0;
    float mSmoothedTriangle = 0.0f;
    // x[n-1], then the previous outputs of stages 1 to 4.
    float mAllpass[5] = {};
    float mAllpassLowPass = 0.0f;
    float mPreviousScaledAllpass = 0.0f;
    float mAllpassHighPass = 0.0f;
    std::uint32_t mWriteIndex = 0;
    float mLine[kLineLength] = {};
};

} // namespace Quorvane
