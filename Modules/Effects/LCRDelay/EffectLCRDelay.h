#pragma once

#include "Modules/Effects/DelayLine/DelayLineUsageMeter.h"
#include "Modules/Effects/DelayLine/SyncedDelayTap.h"
#include "Effects/LCRDelay/LCRDelayEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The L/C/R Delay's control side: three taps (left, centre, right) on one
// mono line, each with a time (milliseconds, or a note length and
// multiplier at the system tempo or the effect's own "BPM") and a level;
// the centre tap feeds back through the damping pair; "Stereo Width"
// spreads the left and right taps. Its usage meter shows the longest tap
// length asked for, on a scale of 262144 samples.
//
// Only the parameters of the current "Tempo Sync" mode are enabled, and
// "Smoothing Rate" only while "Delay Time Smoothing" is on.
class EffectLCRDelay : public Effect<ZarnProtocolMessage::LCRDelayEffect> {
public:
    // The longest synced tap, in samples.
    static constexpr float kMaximumSyncedDelay = 262143.0f;

    explicit EffectLCRDelay(const EffectCreationRecord& record);
    ~EffectLCRDelay() override;

    using EffectBase::ComputeAudioRateParams;
    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::LCRDelayEffect& message) const override;
    void Recall(const ZarnProtocolMessage::LCRDelayEffect& message) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    DelayLineUsageMeter& GetUsageMeter() { return mUsage; }

private:
    using Tap = SyncedDelayTap;

    void ApplyTempoSync(int sync);

    IntParameter mInputTrim;
    Tap mLeft;
    Tap mCenter;
    Tap mRight;
    IntParameter mTempoSync;
    IntParameter mBpm;
    DelayLineUsageMeter mUsage;
    IntParameter mFeedback;
    IntParameter mHighDamping;
    IntParameter mLowDamping;
    IntParameter mStereoWidth;
    BoolParameter mSmoothing;
    IntParameter mSmoothingRate;
};

} // namespace Quorvane
