#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/Decimator/DecimatorAudioRateParams.h"

namespace Quorvane {

// The Decimator's processor: per channel a three-stage one-pole low-pass in
// front of a sample-and-hold whose rate the own LFO raises, a quantiser that
// clears the low bits of a 23-fraction-bit fixed-point sample, a three-stage
// damping low-pass and the output level; mixed with the dry input.
//
// Both channels run as lanes 0 and 1 of one vector; one sampling decision
// serves both. The sampling phase, the held sample and the LFO phase run on
// across blocks and starts: only construction zeroes them, Reset sets the
// output gain alone.
//
// "Mixer" thread only; no allocation, lock or system call.
class DecimatorEffectDsp : public EffectDsp<DecimatorAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The output gain jumps to the block's.
    void Reset(EffectSlotFader& fader) override;

    // Observers for tests.
    std::uint32_t GetSamplingPhase() const { return mSamplingPhase; }
    std::uint32_t GetLfoPhase() const { return mLfoPhase; }
    Float4 GetHeldSample() const { return mHeld; }
    double GetOutputGain() const { return mOutputGain; }

    // One sample of the quantiser: `x` as a signed 32-bit number with 23
    // fraction bits (truncated toward zero, saturating), ANDed with `mask`
    // and converted back.
    static Float4 Quantise(Float4 x, Int4 mask);
    // All ones shifted left by 24 - `bits` (`bits` limited to 1 .. 24).
    static std::int32_t MaskForBits(int bits);

private:
    std::uint32_t mSamplingPhase = 0;
    Float4 mHeld;
    std::uint32_t mLfoPhase = 0;
    std::int32_t mLfoFlag = 1;
    Float4 mPre[3];
    Float4 mDamp[3];
    double mOutputGain = 0.0;
};

} // namespace Quorvane
