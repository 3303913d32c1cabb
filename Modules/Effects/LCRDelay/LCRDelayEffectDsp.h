#pragma once

#include "Modules/Effects/DelayLine/DampingFilterPair.h"
#include "Modules/Effects/DelayLine/DelayRing.h"
#include "Modules/Effects/LCRDelay/LCRDelayAudioRateParams.h"

namespace Quorvane {

// The L/C/R Delay's processor: one mono ring of 262144 floats at the start
// of the slot's delay memory, fed by the sum of both inputs plus the damped
// centre tap; three taps read it, the centre one reaches both sides and the
// left and right ones are spread across the stereo field.
//
// Construction zeroes every field; Reset attaches the ring and sets the
// smoothed values from the block, leaving the write counter, the wrapped
// flag and the wet/dry state as they are. "Mixer" thread only.
class LCRDelayEffectDsp : public EffectDsp<LCRDelayAudioRateParams> {
public:
    static constexpr std::uint32_t kRingSize = 0x40000;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override;

private:
    DampingFilterPair mDamping{};
    DelayRing<kRingSize> mRing{};
    double mDelayL = 0.0;
    double mDelayC = 0.0;
    double mDelayR = 0.0;
    double mInputGain = 0.0;
    double mFeedback = 0.0;
};

} // namespace Quorvane
