/*
 * Joins the effect base, which owns the enable and wet/dry part, to the scanner component, which
 * owns the remaining parameters. Every override forwards to one or both of them.
 */
#include "Modules/Effects/RB7VibratoChorus/EffectRB7VibratoChorus.h"

#include "Modules/Effects/RB7VibratoChorus/RB7VibratoChorusEffectAudioRateParams.h"

namespace Quorvane {

EffectRB7VibratoChorus::EffectRB7VibratoChorus(const EffectCreationRecord& record)
    : EffectBase(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry)
{
}

void EffectRB7VibratoChorus::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectRB7VibratoChorus::ComputeAudioRateParams(const ModulationSourceData* voices,
                                                    EffectBaseAudioRateParams& params)
{
    // The cast is unchecked: the block must be this effect's own parameter type.
    RB7VibratoChorus::ComputeAudioRateParams(voices, static_cast<RB7VibratoChorusEffectAudioRateParams&>(params));
}

void EffectRB7VibratoChorus::Store(ZarnProtocolMessage::RB7VibratoChorus& message) const
{
    // Store is const, but the common part is written through a non-const object.
    const_cast<EffectRB7VibratoChorus*>(this)->StoreCommon(*message.mutable_effect_common());
    RB7VibratoChorus::Store(message);
}

void EffectRB7VibratoChorus::Recall(const ZarnProtocolMessage::RB7VibratoChorus& message)
{
    // Reads back the same two parts that Store writes.
    RecallCommon(message.effect_common());
    RB7VibratoChorus::Recall(message);
}

} // namespace Quorvane
