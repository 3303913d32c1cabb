#pragma once

#include "Modules/Effects/DelayLine/DampingFilterPair.h"
#include "Modules/Effects/DelayLine/DelayRing.h"
#include "Modules/Effects/TapeEcho/TapeEchoAudioRateParams.h"

namespace Quorvane {

// The Tape Echo's processor: the mono input through a two-stage tone
// low-pass, plus the three heads' feedback of the previous frame, soft
// saturation and the damping pair, recorded into one ring of 131072 floats
// at the start of the slot's delay memory. Three heads read it at tap 1's
// gliding length and at fractions of it, all moved later by the wow LFO.
//
// Construction zeroes every field; Reset attaches the ring and sets the
// feedback gains and the length state from the block, nothing else. "Mixer"
// thread only.
class TapeEchoEffectDsp : public EffectDsp<TapeEchoAudioRateParams> {
public:
    static constexpr std::uint32_t kRingSize = 0x20000;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override;

private:
    float mTap1 = 0.0f;
    float mTap2 = 0.0f;
    float mTap3 = 0.0f;
    std::uint32_t mLfoPhase = 0;
    float mTone1 = 0.0f;
    float mTone2 = 0.0f;
    DampingFilterPair mDamping{};
    DelayRing<kRingSize> mRing{};
    double mFeedback1 = 0.0;
    double mFeedback2 = 0.0;
    double mFeedback3 = 0.0;
    double mDelay = 0.0;
};

} // namespace Quorvane
