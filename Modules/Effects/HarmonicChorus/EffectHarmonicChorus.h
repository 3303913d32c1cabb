#pragma once

#include "Effects/HarmonicChorus/HarmonicChorusEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoLfo.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Harmonic Chorus's control side: "Enable", "Wet/Dry" (0..100 %, default
// 100, the linear law), "Pre Delay", "Depth", "Feedback", "High Damping",
// "High/Low Split Point", "Low Level", "High Level" and the stereo "LFO"
// (Triangle, Phase R 80°, Phase L 0°, 1 Hz). Each block it hands the
// delays, the crossover coefficient, the feedback, the damping (held just
// below 1) and the band gains to its DSP. Stored as HarmonicChorusEffect;
// an absent parameter field reads from 0.0 through its storage converter,
// an absent LFO from the empty message.
class EffectHarmonicChorus : public Effect<ZarnProtocolMessage::HarmonicChorusEffect> {
public:
    explicit EffectHarmonicChorus(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::HarmonicChorusEffect& message) const override;
    void Recall(const ZarnProtocolMessage::HarmonicChorusEffect& message) override;

    EffectStereoLfo& GetLfo() { return mLfo; }

private:
    IntParameter mPreDelay;
    IntParameter mDepth;
    IntParameter mFeedback;
    IntParameter mHighDamping;
    IntParameter mSplitPoint;
    IntParameter mLowLevel;
    IntParameter mHighLevel;
    EffectStereoLfo mLfo;
};

} // namespace Quorvane
