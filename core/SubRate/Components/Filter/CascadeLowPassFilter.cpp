/*
 * Supplies the coefficients of a low-pass filter for a vector of four voice lanes. Each
 * coefficient is computed from the modulated frequency and written into an audio-rate block, as a
 * start value when lanes begin and as a target value on later sub-rate updates. Lane masks keep
 * the start of one voice from disturbing its neighbours in the same vector.
 */
#include "SubRate/Components/Filter/CascadeLowPassFilter.h"

#include <new>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterAudioRateParams.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

CascadeLowPassFilter::CascadeLowPassFilter(ModulationContext* context, const char* name)
    : FilterBase(context, name, -4.0f, 138.0f, false, false)
{
}

FilterBaseAudioRateParams* CascadeLowPassFilter::InitializeAudioRateParams(void* storage)
{
    // Constructs the block inside memory the caller provides, which must be large and aligned
    // enough for this type. Nothing is allocated, so the result must not be passed to delete.
    return new (storage) CascadeLowPassFilterAudioRateParams();
}

CascadeLowPassFilterCoefficient CascadeLowPassFilter::ComputeCoefficient(const SoundingVoiceVector& vector,
                                                                          Float4 laneMask)
{
    const FrequencyModulation frequency = ComputeFrequency(vector);
    return ComputeCascadeLowPassFilterCoefficient(frequency.frequency, frequency.paired, laneMask,
                                                  GetCoefficientTable());
}

void CascadeLowPassFilter::WriteStartCoefficient(const SoundingVoiceVector& vector,
                                                 CascadeLowPassFilterAudioRateParams& block, Float4 laneMask)
{
    const CascadeLowPassFilterCoefficient value = ComputeCoefficient(vector, laneMask);
    // Only the lanes in the mask take the new value. If lane 2 alone starts, lanes 0, 1 and 3 keep
    // the start coefficients they had.
    block.startCoefficient = Select(laneMask, value.coefficient, block.startCoefficient);
}

void CascadeLowPassFilter::StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                           FilterBaseAudioRateParams& block, Float4 laneMask)
{
    // The cast is unchecked: the block has to be one that this class's InitializeAudioRateParams
    // built.
    auto& params = static_cast<CascadeLowPassFilterAudioRateParams&>(block);
    UpdateTrimAndLevel(vector, params, laneMask);
    WriteStartCoefficient(vector, params, laneMask);
}

void CascadeLowPassFilter::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                              FilterBaseAudioRateParams& block, bool reinitialised)
{
    auto& params = static_cast<CascadeLowPassFilterAudioRateParams&>(block);
    SetTrimAndLevel(vector, params);
    const Float4 active = FilterLanes::MaskFromBits(vector.GetActiveMask());
    const CascadeLowPassFilterCoefficient value = ComputeCoefficient(vector, active);
    // The target and the hold mask are replaced for the whole vector, without the per-lane
    // selection that the start coefficient gets.
    params.targetCoefficient = value.coefficient;
    params.rampHoldMask = value.rampHoldMask;
    // After a reinitialisation the active lanes start at their target, so they do not move there
    // from an outdated coefficient. Otherwise the start value is left alone here.
    if (reinitialised)
        params.startCoefficient = Select(active, value.coefficient, params.startCoefficient);
}

void CascadeLowPassFilter::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage&,
                                                        FilterBaseAudioRateParams& block, Float4 laneMask)
{
    // Writes the start coefficient only; unlike StartVoiceLanes, it leaves trim and level as they
    // are.
    WriteStartCoefficient(vector, static_cast<CascadeLowPassFilterAudioRateParams&>(block), laneMask);
}

} // namespace Quorvane
