/*
 * Computes cutoff note, resonance and ramp-hold lanes for a voice vector and writes them into the
 * Vantrel block for the DSP. Voice start writes start values for the masked lanes, and the
 * sub-rate update writes targets, both through ComputeCoefficients. Storing and recalling pass
 * just the common filter parameters through the message.
 */
#include "SubRate/Components/Filter/VantrelFilterBase.h"

#include <new>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/VantrelFilterAudioRateParams.h"

namespace Quorvane {

VantrelFilterBase::VantrelFilterBase(ModulationContext* context)
    : StorableFilterModel(context, "", -4.0f, 135.0f, true, false)
{
}

FilterBaseAudioRateParams* VantrelFilterBase::InitializeAudioRateParams(void* storage)
{
    return new (storage) VantrelFilterAudioRateParams();
}

VantrelFilterCoefficients VantrelFilterBase::ComputeCoefficients(const SoundingVoiceVector& vector)
{
    // Frequency and paired modulation come from one call, so the note and its ramp-hold mask
    // describe the same modulation state.
    const FrequencyModulation frequency = ComputeFrequency(vector);
    return VantrelFilterCoefficients::Compute(frequency.frequency, frequency.paired, ComputeResonance(vector));
}

void VantrelFilterBase::StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                        FilterBaseAudioRateParams& block, Float4 laneMask)
{
    UpdateTrimAndLevel(vector, block, laneMask);
    ComputeCoefficients(vector).WriteStart(static_cast<VantrelFilterAudioRateParams&>(block), laneMask);
}

void VantrelFilterBase::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                           FilterBaseAudioRateParams& block, bool reinitialised)
{
    SetTrimAndLevel(vector, block);
    // Targets are written for all four lanes; the active mask matters only when `reinitialised` is
    // set, where it limits which start values are replaced.
    ComputeCoefficients(vector).WriteTargets(static_cast<VantrelFilterAudioRateParams&>(block),
                                             FilterLanes::MaskFromBits(vector.GetActiveMask()), reinitialised);
}

void VantrelFilterBase::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                     FilterBaseAudioRateParams& block, Float4 laneMask)
{
    // Trim and level in the block stay as they are, which is the one difference from
    // StartVoiceLanes.
    ComputeCoefficients(vector).WriteStart(static_cast<VantrelFilterAudioRateParams&>(block), laneMask);
}

void VantrelFilterBase::WriteToMessage(ZarnProtocolMessage::VantrelFilter& message)
{
    // mutable_common creates the submessage if it is absent, so a stored message has `common` set.
    WriteCommonToMessage(*message.mutable_common());
}

void VantrelFilterBase::ReadFromMessage(const ZarnProtocolMessage::VantrelFilter& message)
{
    ReadCommonFromMessage(message.common());
}

void VantrelFilterBase::Store(ZarnProtocolMessage::VantrelFilter& message) const
{
    // WriteToMessage is not const, so the cast is needed; it is valid as long as the model object
    // itself was not defined const.
    const_cast<VantrelFilterBase*>(this)->WriteToMessage(message);
}

void VantrelFilterBase::Recall(const ZarnProtocolMessage::VantrelFilter& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
