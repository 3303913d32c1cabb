#pragma once

#include "Effects/DravnikEnsemble/DravnikEnsembleEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// "Dravnik Ensemble": a string-ensemble chorus of three taps swept by a slow
// and a fast three-phase LFO over a short mono line.
//
// Children after "Enable" and "Wet/Dry" (unipolar, 50 %, linear law):
// "Depth" ("Percent Unsigned", 50 %). Stored as
// ZarnProtocolMessage::DravnikEnsembleEffect.
class EffectDravnikEnsemble : public Effect<ZarnProtocolMessage::DravnikEnsembleEffect> {
public:
    // Samples of sweep at twice the full depth (Depth 100 % sweeps 307.2).
    static constexpr double kDepthSamples = 614.4;

    explicit EffectDravnikEnsemble(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::DravnikEnsembleEffect& message) const override;
    void Recall(const ZarnProtocolMessage::DravnikEnsembleEffect& message) override;

    IntParameter& GetDepth() { return mDepth; }

private:
    IntParameter mDepth;
};

} // namespace Quorvane
