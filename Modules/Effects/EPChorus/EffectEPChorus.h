#pragma once

#include "Effects/EPChorus/EPChorusEffect.pb.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The EP Chorus's control side: "Enable", "Wet/Dry" (0..100 %, default 50,
// the curved law), "Speed" (thousandths of a hertz, default 1.96 Hz) and
// "Depth" (percent, default 55). Each block it hands the LFO's phase step and
// the sweep amount to its DSP. Stored as EPChorusEffect; an absent field
// reads as its zero value (clipped into the parameter's range).
class EffectEPChorus : public Effect<ZarnProtocolMessage::EPChorusEffect> {
public:
    explicit EffectEPChorus(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::EPChorusEffect& message) const override;
    void Recall(const ZarnProtocolMessage::EPChorusEffect& message) override;

    IntParameter& GetSpeedParameter() { return mSpeed; }
    IntParameter& GetDepthParameter() { return mDepth; }

private:
    IntParameter mSpeed;
    IntParameter mDepth;
};

} // namespace Quorvane
