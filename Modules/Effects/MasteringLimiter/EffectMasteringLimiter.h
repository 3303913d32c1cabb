#pragma once

#include "Effects/MasteringLimiter/MasteringLimiterEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"
#include "SubRate/Mixer/MonoEffectGainReductionMeter.h"

namespace Quorvane {

// The Mastering Limiter's control side. Children after "Enable" and
// "Wet/Dry" (unipolar, 100, linear law): "Input Trim" (-850..0 tenths of a
// dB), "Threshold" and "Out Ceiling" (-300..0 tenths of a dB), "Release"
// (13..20000 twentieths of a ms, 20) and the mono "Gain Reduction Meter".
// Each block it fills MasteringLimiterAudioRateParams and exchanges the meter
// reading with the running processor; without one the held reading returns
// to 0 dB.
class EffectMasteringLimiter : public Effect<ZarnProtocolMessage::MasteringLimiterEffect> {
public:
    explicit EffectMasteringLimiter(const EffectCreationRecord& record);
    ~EffectMasteringLimiter() override;

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    // The meter value runs while the slot runs the effect.
    void OnCostCommitted() override;
    void OnCostReleased() override;
    using EffectBase::ComputeAudioRateParams;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                EffectDspBase* dsp) override;

    void Store(ZarnProtocolMessage::MasteringLimiterEffect& message) const override;
    void Recall(const ZarnProtocolMessage::MasteringLimiterEffect& message) override;

    // The per-frame recovery coefficient of a release of `twentieths` of a
    // millisecond: 1 at or below half the window (0.667 ms), else the
    // coefficient that covers nine tenths in the time less that.
    static float ReleaseCoefficient(float twentieths);

    IntParameter& GetInputTrim() { return mInputTrim; }
    IntParameter& GetThreshold() { return mThreshold; }
    IntParameter& GetOutCeiling() { return mOutCeiling; }
    IntParameter& GetRelease() { return mRelease; }
    MonoEffectGainReductionMeter& GetMeter() { return mMeter; }

private:
    IntParameter mInputTrim;
    IntParameter mThreshold;
    IntParameter mOutCeiling;
    IntParameter mRelease;
    MonoEffectGainReductionMeter mMeter;
};

} // namespace Quorvane
