#pragma once

#include "Effects/SmallPhase/SmallPhaseEffect.pb.h"
#include "Modules/Effects/SmallPhase/SmallPhaseAudioRateParams.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The effect object of the "Small Phase": "Enable", "Wet/Dry" (unipolar,
// 100 %, linear law), "Speed" (0.1 .. 10 Hz in thousandths, default 0.56 Hz)
// and the switch "Color", both modulatable.
class EffectSmallPhase : public Effect<ZarnProtocolMessage::SmallPhaseEffect> {
public:
    explicit EffectSmallPhase(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override
    {
        ComputeWetDryLinear(voices, params);
    }
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::SmallPhaseEffect& message) const override;
    // Every parameter is set; an absent field reads as its empty wrapper.
    void Recall(const ZarnProtocolMessage::SmallPhaseEffect& message) override;

    IntParameter& GetSpeed() { return mSpeed; }
    BoolParameter& GetColor() { return mColor; }

private:
    IntParameter mSpeed;
    BoolParameter mColor;
};

} // namespace Quorvane
