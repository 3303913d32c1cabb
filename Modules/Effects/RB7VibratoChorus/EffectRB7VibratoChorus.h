#pragma once

#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorus.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The RB-7 Vibrato/Chorus effect: the effect base ("Enable", "Wet/Dry"
// 0..100 %, default 100, the linear law) and the component's six parameters
// as children of one object. Stored as the component's message, the common
// part in its field 15 (effect_common).
class EffectRB7VibratoChorus : public EffectBase, public RB7VibratoChorus {
public:
    explicit EffectRB7VibratoChorus(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void Store(ZarnProtocolMessage::RB7VibratoChorus& message) const override;
    void Recall(const ZarnProtocolMessage::RB7VibratoChorus& message) override;
};

} // namespace Quorvane
