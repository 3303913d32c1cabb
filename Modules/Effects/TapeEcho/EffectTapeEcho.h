#pragma once

#include "Effects/TapeEcho/TapeEchoEffect.pb.h"
#include "Modules/Effects/DelayLine/DelayLineUsageMeter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Tape Echo's control side: a tone filter, saturation and damping
// before the tape, three playback heads (tap 1 at the set time, in tenths of
// a millisecond or as a note length at a tempo; heads 2 and 3 at fractions
// of it), a shared wow LFO, each head's level, pan and feedback and a global
// "Feedback" over all three.
//
// Only the tap 1 parameters of the current "Tap1 Sync" mode are enabled.
// "Tap1 Usage" (disabled, like the other delays' meters) shows tap 1's
// length as asked for, before any limit, on a scale of 131072.
class EffectTapeEcho : public Effect<ZarnProtocolMessage::TapeEchoEffect> {
public:
    // The wow LFO's deepest offset, in samples.
    static constexpr float kMaximumWowDepth = 480.0f;
    // The longest synced tap 1: with the deepest wow offset (and a sample
    // of margin for its rounding) a head reads at most 131070 samples back,
    // so it and its interpolation partner stay inside the 131072-sample ring
    // and never reach the frame just written.
    static constexpr float kMaximumSyncedDelay = 131071.0f - kMaximumWowDepth - 1.0f;

    explicit EffectTapeEcho(const EffectCreationRecord& record);
    ~EffectTapeEcho() override;

    using EffectBase::ComputeAudioRateParams;
    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::TapeEchoEffect& message) const override;
    void Recall(const ZarnProtocolMessage::TapeEchoEffect& message) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    DelayLineUsageMeter& GetUsageMeter() { return mTap1Usage; }

    // The wow depth in samples from the "LFO Depth" fraction: three linear
    // pieces through 40 % (68.57), 80 % (205.71) and 100 % (480).
    static float WowDepth(float fraction);

private:
    struct Head {
        IntParameter level;
        IntParameter pan;
        IntParameter feedback;
    };

    void ApplyTapSync(int sync);
    static void StoreHead(Head& head, ZarnProtocolMessage::TapeEchoEffect::OneTapCommonParams& message);
    static void RecallHead(Head& head, const ZarnProtocolMessage::TapeEchoEffect::OneTapCommonParams& message);

    IntParameter mInputTrim;
    IntParameter mPreTone;
    IntParameter mLfoFrequency;
    IntParameter mLfoDepth;
    IntParameter mTap1DelayTime;
    IntParameter mTap1Sync;
    IntParameter mTap1Bpm;
    IntParameter mTap1BaseNote;
    IntParameter mTap1Times;
    DelayLineUsageMeter mTap1Usage;
    Head mHead1;
    IntParameter mTap2Position;
    Head mHead2;
    IntParameter mTap3Position;
    Head mHead3;
    IntParameter mHighDamping;
    IntParameter mLowDamping;
    IntParameter mSaturation;
    IntParameter mFeedback;
};

} // namespace Quorvane
