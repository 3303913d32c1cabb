#pragma once

#include "Engine/Context/Float4.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/MultiModeFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"

namespace Quorvane {

class FourPoleResonantFilterAudioRateParams;

// The four-pole resonant models: two state-variable sections in series
// (FourPoleResonantFilterDsp). Range -4 .. 138 semitones, with resonance;
// after the FilterBase children they add "Resonance Type" (0 "Standard":
// the second section runs without resonance; 1 "High": with 0.45 x the
// resonance) and "Resonance Bass" (0 "Full", 1 "Tight"), neither
// modulatable.
//
// Threads: as FilterBase; the sub-rate operations allocate nothing.
class FourPoleResonantFilterBase : public FilterBase {
public:
    FourPoleResonantFilterBase(ModulationContext* context, MmfType mode);

    FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) override;
    void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage, FilterBaseAudioRateParams& block,
                         Float4 laneMask) override;
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                            FilterBaseAudioRateParams& block, bool reinitialised) override;
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                      FilterBaseAudioRateParams& block, Float4 laneMask) override;

    struct Sections {
        MultiModeSectionCoefficients first;
        MultiModeSectionCoefficients second;
    };
    // Both sections' coefficients from the modulated cutoff and resonance;
    // lanes outside `laneMask` are not meaningful. Sub-rate pass.
    Sections ComputeSections(const SoundingVoiceVector& vector, Float4 laneMask);

    MmfType GetMode() const { return mMode; }
    IntParameter& GetResonanceType() { return mResonanceType; }
    IntParameter& GetResonanceBass() { return mResonanceBass; }

protected:
    // ComputeSections for the vector's active lanes once per block: reuses
    // the sections stored in `storage` when their cutoff, resonance,
    // resonance type and lanes are those of this block (not with
    // `recompute`), else computes and stores them.
    Sections ComputeSectionsReusing(const SoundingVoiceVector& vector, FilterSubRateStorage& storage, Float4 laneMask,
                                    bool recompute);
    void WriteSectionsStart(const SoundingVoiceVector& vector, FourPoleResonantFilterAudioRateParams& block,
                            Float4 laneMask);
    // The two enumerated parameters as stored enumerators and back (the
    // descriptors' tables; numbers they lack read as Standard / Full).
    int GetStoredResonanceType();
    int GetStoredResonanceBass();
    void RecallResonanceType(int stored);
    void RecallResonanceBass(int stored);

private:
    bool IsHighResonanceType() const;
    static Sections SectionsOf(const FilterCutoffPitch& pitch, Float4 resonance, bool high, Float4 laneMask);

    const MmfType mMode;
    IntParameter mResonanceType;
    IntParameter mResonanceBass;
};

} // namespace Quorvane
