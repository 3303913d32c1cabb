/*
 * Adds a waveform and a shape to the base LFO clock, on the control side as two more children and
 * on the sub-rate side as two more record fields. Store, Recall and ComputeAudioRateParams each
 * handle these two values and leave the clock to the EffectLfoBase method of the same name.
 */
#include "SubRate/Components/EffectOwnLfo/EffectMonoralLfo.h"

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfo.pb.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfoDescriptors.h"

namespace Quorvane {

EffectMonoralLfo::EffectMonoralLfo(const char* name, int waveform, int shapePercent, float frequencyHertz)
    : EffectLfoBase(name, frequencyHertz)
{
    // The descriptor getters return const references while registration takes mutable pointers,
    // hence the casts. The descriptors are shared, so a change made through them would reach other
    // parameters that use them.
    auto& lfo = const_cast<EffectOwnLfoDescriptors&>(GetEffectOwnLfoDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    AddParameter(&mWaveform, "Waveform", &lfo.waveTriangleOrSine, ParameterValue(std::int32_t{waveform}));
    AddParameter(&mShape, "Shape", &percent.percentSigned, ParameterValue(std::int32_t{shapePercent}));
}

void EffectMonoralLfo::Store(ZarnProtocolMessage::EffectMonoralLfo& message)
{
    EffectLfoBase::Store(*message.mutable_lfo_base_params());
    mWaveform.StoreValue(*message.mutable_lfo_waveform());
    mShape.StoreValue(*message.mutable_lfo_shape_percent());
}

void EffectMonoralLfo::Recall(const ZarnProtocolMessage::EffectMonoralLfo& message)
{
    EffectLfoBase::Recall(message.lfo_base_params());
    mWaveform.RecallValue(message.lfo_waveform());
    mShape.RecallValue(message.lfo_shape_percent());
}

void EffectMonoralLfo::ComputeAudioRateParams(const ModulationSourceData* voices, EffectLfoRecord& record)
{
    record.waveform = static_cast<std::uint8_t>(mWaveform.GetIntValue());
    // The shape is read with modulation for `voices` and as a fraction: an unmodulated -50 percent
    // gives -0.5. The waveform above is a plain list index and takes no modulation.
    record.shape = LfoParameterReads::ModulatedFraction(mShape, voices);
    EffectLfoBase::ComputeAudioRateParams(voices, record);
}

} // namespace Quorvane
