#pragma once

#include <cstdint>

#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseAudioRateParams.h"

namespace Quorvane {

// The audio side of the "Black Phase" and "Orange Phase": the left and right
// inputs summed, four first-order all-pass stages with feedback from stage
// 2, swept by a piecewise parabolic oscillator through a 37 ms smoother; the
// one wet signal goes to both outputs. The two types differ only in the pair
// of constants that maps the sweep onto the all-pass coefficient
// (g = b × sweep − a). Reset changes nothing: the state starts at zero when
// the slot builds the DSP.
class OrangeBlackPhaseEffectDsp : public EffectDsp<OrangeBlackPhaseAudioRateParams> {
public:
    void Reset(EffectSlotFader& fader) override {}

    std::int32_t GetPhase() const { return mPhase; }
    float GetSweep() const { return mSweep; }

protected:
    // The shared routine over 64 frames with the type's sweep constants.
    void ProcessWithSweepConstants(EffectSlotFader& fader, const float* input, float* output, float a, float b);

private:
    std::int32_t mPhase = 0;
    float mSweep = 0.0f;
    float mPreviousInput = 0.0f;
    float mStage1 = 0.0f;
    float mStage2 = 0.0f;
    float mStage3 = 0.0f;
    float mStage4 = 0.0f;
};

// The "Black Phase": coefficient from −0.979900360 (sweep 0) to −0.638961792.
class BlackPhaseEffectDsp : public OrangeBlackPhaseEffectDsp {
public:
    static constexpr float kSweepA = 0.979900360f;
    static constexpr float kSweepB = 0.340938568f;

    void Process(EffectSlotFader& fader, const float* input, float* output) override
    {
        ProcessWithSweepConstants(fader, input, output, kSweepA, kSweepB);
    }
};

// The "Orange Phase": coefficient from −0.968754292 (sweep 0) to −0.714838505.
class OrangePhaseEffectDsp : public OrangeBlackPhaseEffectDsp {
public:
    static constexpr float kSweepA = 0.968754292f;
    static constexpr float kSweepB = 0.253915787f;

    void Process(EffectSlotFader& fader, const float* input, float* output) override
    {
        ProcessWithSweepConstants(fader, input, output, kSweepA, kSweepB);
    }
};

} // namespace Quorvane
