#pragma once

#include "Effects/Decimator/DecimatorEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/EffectOwnLfo/EffectMonoralLfo.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Decimator's effect object: a sample-rate and bit-depth reducer with
// its own LFO raising the rate. Children after "Enable" and "Wet/Dry"
// (unipolar, 100 %, curved law): "Pre LPF" (on), "Sampling Freq" (12000 Hz),
// "LFO Depth" (0 %), "LFO" (Triangle, shape 0, 0.2 Hz), "High Damping"
// (58 %), "Resolution" (24 bits) and "Output Level" (0.0 dB). Stored as
// ZarnProtocolMessage::DecimatorEffect.
class EffectDecimator : public Effect<ZarnProtocolMessage::DecimatorEffect> {
public:
    explicit EffectDecimator(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    // Fills a DecimatorAudioRateParams from the first lane's modulated values.
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    using EffectBase::ComputeAudioRateParams;

    // An absent field reads as its empty wrapper (the stored value 0).
    void Store(ZarnProtocolMessage::DecimatorEffect& message) const override;
    void Recall(const ZarnProtocolMessage::DecimatorEffect& message) override;

    BoolParameter& GetPreLpf() { return mPreLpf; }
    IntParameter& GetSamplingFrequency() { return mSamplingFrequency; }
    IntParameter& GetLfoDepth() { return mLfoDepth; }
    EffectMonoralLfo& GetLfo() { return mLfo; }
    IntParameter& GetHighDamping() { return mHighDamping; }
    IntParameter& GetResolution() { return mResolution; }
    IntParameter& GetOutputLevel() { return mOutputLevel; }

private:
    BoolParameter mPreLpf;
    IntParameter mSamplingFrequency;
    IntParameter mLfoDepth;
    EffectMonoralLfo mLfo;
    IntParameter mHighDamping;
    IntParameter mResolution;
    IntParameter mOutputLevel;
};

} // namespace Quorvane
