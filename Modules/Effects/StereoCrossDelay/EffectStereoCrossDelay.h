#pragma once

#include "Effects/StereoCrossDelay/StereoCrossDelayEffect.pb.h"
#include "Modules/Effects/DelayLine/DelayLineUsageMeter.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Stereo/Cross Delay's control side: one delay line per input channel
// (the two ChannelDelay children, each with its time, note length, times,
// "Adjust", usage meter and feedback), the routing ("Stereo": each line
// feeds itself back, "Cross": each feeds the other), the damping pair of
// both lines and the spread.
//
// Only the parameters of the current "Tempo Sync" mode are enabled, and
// "Smoothing Rate" only while "Delay Time Smoothing" is on. Both usage
// meters stay enabled and report independently, on a scale of 131072.
class EffectStereoCrossDelay : public Effect<ZarnProtocolMessage::StereoCrossDelayEffect> {
public:
    // The longest synced line, in samples.
    static constexpr float kMaximumSyncedDelay = 131071.0f;

    // One line's settings.
    class ChannelDelay : public ServerObject {
    public:
        // The defaults: base note entry, delay time in seconds, times,
        // adjust in percent, feedback in percent.
        ChannelDelay(const char* name, int baseNote, float delayTimeSeconds, int times, float adjustPercent,
                     int feedbackPercent);
        ~ChannelDelay() override;

        IntParameter delayTime;
        IntParameter baseNote;
        IntParameter times;
        IntParameter adjust;
        DelayLineUsageMeter usage;
        IntParameter feedback;
    };

    explicit EffectStereoCrossDelay(const EffectCreationRecord& record);
    ~EffectStereoCrossDelay() override;

    using EffectBase::ComputeAudioRateParams;
    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::StereoCrossDelayEffect& message) const override;
    void Recall(const ZarnProtocolMessage::StereoCrossDelayEffect& message) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    ChannelDelay& GetLeftChannel() { return mLeftChannel; }
    ChannelDelay& GetRightChannel() { return mRightChannel; }

    // The "Adjust" factor from its value in hundredths of a percent: with
    // m = value × 0.0001, 0 below m = -1, 2 above m = 1, else m + 1.
    static float AdjustFactor(float hundredths);

private:
    void ApplyTempoSync(int sync);
    float ComputeChannelDelay(ChannelDelay& channel, int sync, const ModulationSourceData* voices,
                              std::int32_t& lastUsage);
    static void StoreChannel(ChannelDelay& channel,
                             ZarnProtocolMessage::StereoCrossDelayEffect::StereoCrossCommonParams& message);
    static void RecallChannel(ChannelDelay& channel,
                              const ZarnProtocolMessage::StereoCrossDelayEffect::StereoCrossCommonParams& message);

    IntParameter mInputTrim;
    IntParameter mMode;
    IntParameter mTempoSync;
    IntParameter mBpm;
    ChannelDelay mLeftChannel;
    ChannelDelay mRightChannel;
    IntParameter mHighDamping;
    IntParameter mLowDamping;
    IntParameter mStereoWidth;
    BoolParameter mSmoothing;
    IntParameter mSmoothingRate;
};

} // namespace Quorvane
