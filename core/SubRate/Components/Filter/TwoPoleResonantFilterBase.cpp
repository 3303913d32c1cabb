/*
 * Turns the modulated cutoff and resonance of a voice vector into section coefficients and writes
 * them into the audio-rate block. Starting lanes get start values, with or without trim and level,
 * and UpdateSubRateLanes writes the targets for the running ones. Start values and targets both
 * come from ComputeSection, so they follow the same formula. The block casts are unchecked: the
 * block must be of the two-pole type or derived from it.
 */
#include "SubRate/Components/Filter/TwoPoleResonantFilterBase.h"

#include <new>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/Catalogue/FilterDescriptors.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterStoredEnumerator.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionWrites.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterAudioRateParams.h"

namespace Quorvane {

TwoPoleResonantFilterBase::TwoPoleResonantFilterBase(ModulationContext* context, MmfType mode)
    : FilterBase(context, "", -4.0f, 138.0f, true, false), mMode(mode)
{
    AddParameter(&mResonanceBass, "Resonance Bass",
                 &const_cast<FilterDescriptors&>(GetFilterDescriptors()).resonanceBass,
                 ParameterValue(std::int32_t{0}));
}

FilterBaseAudioRateParams* TwoPoleResonantFilterBase::InitializeAudioRateParams(void* storage)
{
    // The mode enters the block here and the update methods below do not write it again, so a
    // block must be built by the model that goes on to fill it.
    return new (storage) TwoPoleResonantFilterAudioRateParams(mMode);
}

MultiModeSectionCoefficients TwoPoleResonantFilterBase::ComputeSection(const SoundingVoiceVector& vector,
                                                                       Float4 laneMask)
{
    const NormalizedCutoff cutoff = NormalizeCutoffPitch(ComputeCutoffPitch(vector));
    return ComputeMultiModeSection(cutoff, ComputeResonance(vector), Float4(1.0f), laneMask);
}

void TwoPoleResonantFilterBase::WriteSectionStart(const SoundingVoiceVector& vector,
                                                  TwoPoleResonantFilterAudioRateParams& block, Float4 laneMask)
{
    // The mask is passed twice: coefficients are meaningful just for these lanes, and the write
    // has to be limited to the same ones.
    MultiModeFilterSectionWrites::WriteStart(block.section, ComputeSection(vector, laneMask), laneMask);
}

void TwoPoleResonantFilterBase::StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                FilterBaseAudioRateParams& block, Float4 laneMask)
{
    auto& params = static_cast<TwoPoleResonantFilterAudioRateParams&>(block);
    // Takes the lane mask, unlike SetTrimAndLevel in the sub-rate update, because other lanes of
    // the vector may already be sounding.
    UpdateTrimAndLevel(vector, params, laneMask);
    WriteSectionStart(vector, params, laneMask);
}

void TwoPoleResonantFilterBase::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                   FilterBaseAudioRateParams& block, bool reinitialised)
{
    auto& params = static_cast<TwoPoleResonantFilterAudioRateParams&>(block);
    SetTrimAndLevel(vector, params);
    // Reduces the parameter to 0 or 1, with anything but 1 giving 0 (Full). It is one value for
    // the whole block, so the four lanes share it.
    params.resonanceBass = static_cast<std::uint8_t>(mResonanceBass.GetIntValue() == 1 ? 1 : 0);
    const Float4 active = FilterLanes::MaskFromBits(vector.GetActiveMask());
    // `reinitialised` is handed on so that the section writes can treat a fresh block differently
    // from a running one.
    MultiModeFilterSectionWrites::WriteTargets(params.section, ComputeSection(vector, active), active, reinitialised);
}

void TwoPoleResonantFilterBase::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                             FilterBaseAudioRateParams& block, Float4 laneMask)
{
    WriteSectionStart(vector, static_cast<TwoPoleResonantFilterAudioRateParams&>(block), laneMask);
}

int TwoPoleResonantFilterBase::GetStoredResonanceBass()
{
    return FilterStoredEnumerator(mResonanceBass);
}

void TwoPoleResonantFilterBase::RecallResonanceBass(int stored)
{
    mResonanceBass.SetValueFromStorage(ParameterValue(std::int32_t{stored}));
}

} // namespace Quorvane
