/*
 * Extends the mono LFO with a separate phase for the left and the right channel. Each method
 * handles the two phases and passes the rest down the class chain, so one call on this class
 * covers the stereo, mono and base parts.
 */
#include "SubRate/Components/EffectOwnLfo/EffectStereoLfo.h"

#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfo.pb.h"

namespace Quorvane {

// The right phase comes before the left in the argument list, but the left child is registered
// first. Both are plain ints, so swapped arguments would compile and exchange the channels.
EffectStereoLfo::EffectStereoLfo(const char* name, int waveform, int shapePercent, int phaseRightDegrees,
                                 int phaseLeftDegrees, float frequencyHertz)
    : EffectMonoralLfo(name, waveform, shapePercent, frequencyHertz)
{
    auto* phase = const_cast<PhaseDegreesParameterDescriptorTemplate<1>*>(&GetPhaseDescriptor());
    AddParameter(&mPhaseLeft, "Phase L", phase, ParameterValue(std::int32_t{phaseLeftDegrees}));
    AddParameter(&mPhaseRight, "Phase R", phase, ParameterValue(std::int32_t{phaseRightDegrees}));
}

void EffectStereoLfo::Store(ZarnProtocolMessage::EffectStereoLfo& message)
{
    EffectMonoralLfo::Store(*message.mutable_lfo_mono_params());
    mPhaseRight.StoreValue(*message.mutable_lfo_phase_right_degree());
    mPhaseLeft.StoreValue(*message.mutable_lfo_phase_left_degree());
}

void EffectStereoLfo::Recall(const ZarnProtocolMessage::EffectStereoLfo& message)
{
    // The parent's values sit in a nested message, so every level recalls only its own fields
    // after its parent has recalled its part.
    EffectMonoralLfo::Recall(message.lfo_mono_params());
    mPhaseRight.RecallValue(message.lfo_phase_right_degree());
    mPhaseLeft.RecallValue(message.lfo_phase_left_degree());
}

void EffectStereoLfo::ComputeAudioRateParams(const ModulationSourceData* voices, EffectLfoRecord& record)
{
    using namespace LfoParameterReads;
    // The phase becomes a fraction of 180 degrees and then a signed 32-bit phase: 90 degrees gives
    // 0.5, stored as 2^30 = 1073741824, a quarter of the 2^32 cycle.
    record.phaseLeft = FractionToPhase(ModulatedFraction(mPhaseLeft, voices));
    record.phaseRight = FractionToPhase(ModulatedFraction(mPhaseRight, voices));
    EffectMonoralLfo::ComputeAudioRateParams(voices, record);
}

} // namespace Quorvane
