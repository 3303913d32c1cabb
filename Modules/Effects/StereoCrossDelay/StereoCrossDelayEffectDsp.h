#pragma once

#include "Modules/Effects/DelayLine/DampingFilterPair.h"
#include "Modules/Effects/DelayLine/DelayRing.h"
#include "Modules/Effects/StereoCrossDelay/StereoCrossDelayAudioRateParams.h"

namespace Quorvane {

// The Stereo/Cross Delay's processor: one ring of 131072 floats per input
// channel (left at the start of the slot's delay memory, right after it),
// each tap damped; "Stereo" feeds each line back into itself, "Cross" into
// the other one, and the spread mixes the two damped taps onto the outputs.
//
// Construction zeroes every field; Reset zeroes the damping states and the
// two fed-back sources again and leaves write counters, wrapped flags and the wet/dry state
// as they are. "Mixer" thread only.
class StereoCrossDelayEffectDsp : public EffectDsp<StereoCrossDelayAudioRateParams> {
public:
    static constexpr std::uint32_t kRingSize = 0x20000;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override;

private:
    float mSourceLeft = 0.0f;
    float mSourceRight = 0.0f;
    DampingFilterPair mDampingLeft{};
    DampingFilterPair mDampingRight{};
    DelayRing<kRingSize> mRingLeft{};
    DelayRing<kRingSize> mRingRight{};
    double mInputGain = 0.0;
    double mFeedbackLeft = 0.0;
    double mFeedbackRight = 0.0;
    double mDelayLeft = 0.0;
    double mDelayRight = 0.0;
};

} // namespace Quorvane
