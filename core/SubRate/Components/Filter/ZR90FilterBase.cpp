/*
 * Turns a voice vector's modulated cutoff and resonance into the parameter block that the
 * audio-rate code reads. A voice start writes start values for the starting lanes, and each
 * sub-rate update writes targets for the whole vector; both go through ComputeCoefficients and add
 * the current gain select. The remaining methods move the common parameters and the gain to and
 * from the stored message.
 */
#include "SubRate/Components/Filter/ZR90FilterBase.h"

#include <new>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/ZR90FilterCommonAudioRateParams.h"

namespace Quorvane {

// The limits 8 and 136 match the pitch index, which is the note minus 8 clamped to 0 ... 128;
// change them together.
ZR90FilterBase::ZR90FilterBase(ModulationContext* context)
    : StorableFilterModel(context, "", 8.0f, 136.0f, true, false)
{
    mGain.AttachTo(*this);
}

// Builds the block in the caller's storage, which must be large and aligned enough. The other
// methods cast their block to this type unchecked.
FilterBaseAudioRateParams* ZR90FilterBase::InitializeAudioRateParams(void* storage)
{
    return new (storage) ZR90FilterCommonAudioRateParams();
}

ZR90FilterCoefficients ZR90FilterBase::ComputeCoefficients(const SoundingVoiceVector& vector, Float4 laneMask)
{
    const FrequencyModulation frequency = ComputeFrequency(vector);
    return ZR90FilterCoefficients::Compute(frequency.frequency, frequency.paired, ComputeResonance(vector), laneMask);
}

void ZR90FilterBase::WriteStartValues(const SoundingVoiceVector& vector, FilterBaseAudioRateParams& block,
                                      Float4 laneMask)
{
    ComputeCoefficients(vector, laneMask)
        .WriteStart(static_cast<ZR90FilterCommonAudioRateParams&>(block), laneMask, mGain.GetIntValue());
}

// Full start: trim and level are refreshed for the starting lanes as well as the filter's own
// start values.
void ZR90FilterBase::StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                     FilterBaseAudioRateParams& block, Float4 laneMask)
{
    UpdateTrimAndLevel(vector, block, laneMask);
    WriteStartValues(vector, block, laneMask);
}

// Idle lanes get targets too, but with resonance 0, because only active lanes are in the mask. On
// `reinitialised` the active lanes also take the targets as start values.
void ZR90FilterBase::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                        FilterBaseAudioRateParams& block, bool reinitialised)
{
    SetTrimAndLevel(vector, block);
    const Float4 active = FilterLanes::MaskFromBits(vector.GetActiveMask());
    ComputeCoefficients(vector, active)
        .WriteTargets(static_cast<ZR90FilterCommonAudioRateParams&>(block), active, reinitialised,
                      mGain.GetIntValue());
}

// Leaves trim and level in the block as they are and writes only the filter's start values.
void ZR90FilterBase::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                  FilterBaseAudioRateParams& block, Float4 laneMask)
{
    WriteStartValues(vector, block, laneMask);
}

void ZR90FilterBase::WriteToMessage(ZarnProtocolMessage::ZR90Filter& message)
{
    WriteCommonToMessage(*message.mutable_common());
    message.set_internal_gain(mGain.GetStoredValue());
}

void ZR90FilterBase::ReadFromMessage(const ZarnProtocolMessage::ZR90Filter& message)
{
    ReadCommonFromMessage(message.common());
    mGain.RecallStoredValue(message.internal_gain());
}

void ZR90FilterBase::Store(ZarnProtocolMessage::ZR90Filter& message) const
{
    // WriteToMessage is not const, hence the cast. Any change to a member made there would also
    // happen through this const method.
    const_cast<ZR90FilterBase*>(this)->WriteToMessage(message);
}

void ZR90FilterBase::Recall(const ZarnProtocolMessage::ZR90Filter& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
