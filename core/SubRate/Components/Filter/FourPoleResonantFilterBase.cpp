#include "SubRate/Components/Filter/FourPoleResonantFilterBase.h"

#include <new>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/Catalogue/FilterDescriptors.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterStoredEnumerator.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionWrites.h"

namespace Quorvane {

FourPoleResonantFilterBase::FourPoleResonantFilterBase(ModulationContext* context, MmfType mode)
    : FilterBase(context, "", -4.0f, 138.0f, true, false), mMode(mode)
{
    auto& descriptors = const_cast<FilterDescriptors&>(GetFilterDescriptors());
    AddParameter(&mResonanceType, "Resonance Type", &descriptors.fourPoleResonanceType,
                 ParameterValue(std::int32_t{0}));
    AddParameter(&mResonanceBass, "Resonance Bass", &descriptors.resonanceBass, ParameterValue(std::int32_t{0}));
}

FilterBaseAudioRateParams* FourPoleResonantFilterBase::InitializeAudioRateParams(void* storage)
{
    return new (storage) FourPoleResonantFilterAudioRateParams(mMode);
}

FourPoleResonantFilterBase::Sections FourPoleResonantFilterBase::ComputeSections(const SoundingVoiceVector& vector,
                                                                                 Float4 laneMask)
{
    const NormalizedCutoff cutoff = NormalizeCutoffPitch(ComputeCutoffPitch(vector));
    const Float4 resonance = ComputeResonance(vector);
    const bool high = mResonanceType.GetIntValue() == static_cast<int>(FourPoleResonanceType::High);
    // Both sections share the cutoff and so its table read.
    const Float4 frequency = ReadMultiModeCutoffTable(cutoff, laneMask);
    return {ComputeMultiModeSectionFromTable(cutoff, frequency, resonance, Float4(1.0f)),
            ComputeMultiModeSectionFromTable(cutoff, frequency, SecondSectionResonance(resonance, high), Float4(1.0f))};
}

void FourPoleResonantFilterBase::WriteSectionsStart(const SoundingVoiceVector& vector,
                                                    FourPoleResonantFilterAudioRateParams& block, Float4 laneMask)
{
    const Sections sections = ComputeSections(vector, laneMask);
    MultiModeFilterSectionWrites::WriteStart(block.section1, sections.first, laneMask);
    MultiModeFilterSectionWrites::WriteStart(block.section2, sections.second, laneMask);
}

void FourPoleResonantFilterBase::StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                 FilterBaseAudioRateParams& block, Float4 laneMask)
{
    auto& params = static_cast<FourPoleResonantFilterAudioRateParams&>(block);
    UpdateTrimAndLevel(vector, params, laneMask);
    WriteSectionsStart(vector, params, laneMask);
}

void FourPoleResonantFilterBase::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                    FilterBaseAudioRateParams& block, bool reinitialised)
{
    auto& params = static_cast<FourPoleResonantFilterAudioRateParams&>(block);
    SetTrimAndLevel(vector, params);
    params.resonanceBass = static_cast<std::uint8_t>(mResonanceBass.GetIntValue() == 1 ? 1 : 0);
    const Float4 active = FilterLanes::MaskFromBits(vector.GetActiveMask());
    const Sections sections = ComputeSections(vector, active);
    MultiModeFilterSectionWrites::WriteTargets(params.section1, sections.first, active, reinitialised);
    MultiModeFilterSectionWrites::WriteTargets(params.section2, sections.second, active, reinitialised);
}

void FourPoleResonantFilterBase::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                              FilterBaseAudioRateParams& block, Float4 laneMask)
{
    WriteSectionsStart(vector, static_cast<FourPoleResonantFilterAudioRateParams&>(block), laneMask);
}

int FourPoleResonantFilterBase::GetStoredResonanceType()
{
    return FilterStoredEnumerator(mResonanceType);
}

int FourPoleResonantFilterBase::GetStoredResonanceBass()
{
    return FilterStoredEnumerator(mResonanceBass);
}

void FourPoleResonantFilterBase::RecallResonanceType(int stored)
{
    mResonanceType.SetValueFromStorage(ParameterValue(std::int32_t{stored}));
}

void FourPoleResonantFilterBase::RecallResonanceBass(int stored)
{
    mResonanceBass.SetValueFromStorage(ParameterValue(std::int32_t{stored}));
}

} // namespace Quorvane
