#pragma once

#include "Effects/ReverseDelay/ReverseDelayEffect.pb.h"
#include "Modules/Effects/DelayLine/DelayLineUsageMeter.h"
#include "Modules/Effects/DelayLine/SyncedDelayTap.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

// The Reverse Delay's control side: the reversed segment's length and level,
// the two echoes' times and levels (milliseconds, or note lengths at the
// system tempo or the effect's own "BPM"), the feedback and where it goes
// ("Reverse": taken from the forward line after the reversal, "Reverse/
// Forward": back into the reversal), the damping and the sync trigger: a
// modulation source whose value (quantised to 2^-14) above the threshold
// restarts the reversal at each rising edge.
//
// Only the parameters of the current "Tempo Sync" mode are enabled, and
// "Smoothing Rate" only while "Delay Time Smoothing" is on; the usage meter
// (disabled) shows the longest length asked for, on a scale of 43200.
class EffectReverseDelay : public Effect<ZarnProtocolMessage::ReverseDelayEffect> {
public:
    // The longest synced length, in samples (900 ms).
    static constexpr float kMaximumSyncedDelay = 43200.0f;

    explicit EffectReverseDelay(const EffectCreationRecord& record);
    ~EffectReverseDelay() override;

    using EffectBase::ComputeAudioRateParams;
    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::ReverseDelayEffect& message) const override;
    void Recall(const ZarnProtocolMessage::ReverseDelayEffect& message) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    DelayLineUsageMeter& GetUsageMeter() { return mUsage; }
    ModulationSourceSelector& GetSyncTriggerSource() { return mSyncTriggerSource; }

    // A source value quantised to a multiple of 2^-14: × 2^30, truncated to
    // 32 bits, shifted right (arithmetically) by 16, × 2^-14.
    static float QuantizeTriggerValue(float value);

private:
    using Line = SyncedDelayTap;

    void ApplyTempoSync(int sync);
    bool ComputeSyncTrigger(const ModulationSourceData* voices);

    IntParameter mInputTrim;
    Line mReverse;
    Line mLeft;
    Line mRight;
    IntParameter mTempoSync;
    IntParameter mBpm;
    DelayLineUsageMeter mUsage;
    IntParameter mFeedbackMode;
    IntParameter mFeedback;
    IntParameter mHighDamping;
    ModulationSourceSelector mSyncTriggerSource;
    IntParameter mSyncTriggerThreshold;
    BoolParameter mSmoothing;
    IntParameter mSmoothingRate;
};

} // namespace Quorvane
