#pragma once

#include "Effects/WaveShaper/WaveShaperEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Wave Shaper's effect object: a wave-shaping distortion over sixty
// stored curves. Children after "Enable" and "Wet/Dry" (unipolar, 100 %,
// linear law): "Wave Shaper Type" ("Rezzo"), "Input Trim" (0.0 dB), "Pre
// LPF" (50 %), "Scale" (+12.0 dB), "Post LEQ Fc" ("Low"), "Post LEQ Gain"
// (0.0 dB), "Post HEQ Fc" ("High"), "Post HEQ Gain" (0.0 dB) and "Output
// Level" (-16.5 dB). Stored as ZarnProtocolMessage::WaveShaperEffect.
class EffectWaveShaper : public Effect<ZarnProtocolMessage::WaveShaperEffect> {
public:
    explicit EffectWaveShaper(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    // Fills a WaveShaperAudioRateParams from the first lane's modulated values.
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    using EffectBase::ComputeAudioRateParams;

    // An absent field reads as its empty wrapper (the stored value 0: an
    // absent `wave` gives "Sine"); a curve number outside the list reads as
    // "Rezzo".
    void Store(ZarnProtocolMessage::WaveShaperEffect& message) const override;
    void Recall(const ZarnProtocolMessage::WaveShaperEffect& message) override;

    IntParameter& GetType() { return mType; }

private:
    IntParameter mType;
    IntParameter mInputTrim;
    IntParameter mPreLpf;
    IntParameter mScale;
    IntParameter mLowFc;
    IntParameter mLowGain;
    IntParameter mHighFc;
    IntParameter mHighGain;
    IntParameter mOutputLevel;
};

} // namespace Quorvane
