#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterCoefficient.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterTables.h"
#include "SubRate/Components/Filter/FilterBase.h"

namespace Quorvane {

class CascadeLowPassFilterAudioRateParams;

// The simple low-pass models: chains of identical one-pole stages without
// resonance, over -4 .. 138 semitones. Children are those of FilterBase
// without "Resonance". Their block is a CascadeLowPassFilterAudioRateParams,
// their DSP a CascadeLowPassFilterDsp of the model's stage count.
//
// Threads: as FilterBase; the sub-rate operations allocate nothing.
class CascadeLowPassFilter : public FilterBase {
public:
    CascadeLowPassFilter(ModulationContext* context, const char* name);

    FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) override;
    void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage, FilterBaseAudioRateParams& block,
                         Float4 laneMask) override;
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                            FilterBaseAudioRateParams& block, bool reinitialised) override;
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                      FilterBaseAudioRateParams& block, Float4 laneMask) override;

    // The model's pole coefficient table (one entry per semitone, notes
    // -4 .. 139).
    virtual const CascadeLowPassFilterTables::Table& GetCoefficientTable() const = 0;

    // The lanes' pole coefficients from the modulated cutoff, and the lanes
    // whose coefficient ramps over one block (a paired modulation runs).
    // Lanes outside `laneMask` read the table's first entry. Sub-rate pass.
    CascadeLowPassFilterCoefficient ComputeCoefficient(const SoundingVoiceVector& vector, Float4 laneMask);

private:
    void WriteStartCoefficient(const SoundingVoiceVector& vector, CascadeLowPassFilterAudioRateParams& block,
                               Float4 laneMask);
};

} // namespace Quorvane
