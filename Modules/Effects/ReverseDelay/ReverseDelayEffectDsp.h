#pragma once

#include <cstdint>

#include "Modules/Effects/DelayLine/DelayRing.h"
#include "Modules/Effects/ReverseDelay/ReverseDelayAudioRateParams.h"

namespace Quorvane {

// The Reverse Delay's processor. The mono input is written into the
// reverse ring (131072 floats at the start of the slot's delay memory); two
// heads read it backwards, one sample further back per frame, each within
// a window of the reverse length and cross-faded with the other, restarting
// in turn (or both at once on a rising edge of the sync trigger). The
// reversed signal, plus the forward feedback in "Reverse" mode, is damped
// and written into the forward ring (65536 floats after it), from which the
// left and right echoes and the forward feedback tap are read.
//
// Construction zeroes every field; Reset attaches the rings, sets the
// smoothed values from the block and restarts both heads, leaving the write
// counters, wrapped flags, last damped output, last forward tap and wet/dry
// state as they are. "Mixer" thread only.
class ReverseDelayEffectDsp : public EffectDsp<ReverseDelayAudioRateParams> {
public:
    static constexpr std::uint32_t kReverseRingSize = 0x20000;
    static constexpr std::uint32_t kForwardRingSize = 0x10000;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override;

private:
    double mInputGain = 0.0;
    double mFeedback = 0.0;
    float mDampingState = 0.0f;
    DelayRing<kReverseRingSize> mReverse{};
    DelayRing<kForwardRingSize> mForward{};
    double mDelayL = 0.0;
    double mDelayR = 0.0;
    double mDelayForward = 0.0;
    float mLastDamped = 0.0f;
    float mLastForwardTap = 0.0f;
    std::int32_t mHeadACounter = 0;
    std::int32_t mHeadAInWindow = 0;
    std::int32_t mHeadBMask = 0;
    std::int32_t mHeadBCounter = 0;
    std::int32_t mHeadBInWindow = 0;
    std::int32_t mHeadAMask = 0;
    bool mPreviousTrigger = false;
    float mCrossfade = 0.0f;
};

} // namespace Quorvane
