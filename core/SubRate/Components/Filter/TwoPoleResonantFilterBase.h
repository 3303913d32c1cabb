#pragma once

#include "Engine/Context/Float4.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/MultiModeFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"

namespace Quorvane {

class TwoPoleResonantFilterAudioRateParams;

// The models of one state-variable section: the four two-pole resonant
// models and the multi filter. Range -4 .. 138 semitones, with resonance;
// after the FilterBase children they add "Resonance Bass" (0 "Full",
// 1 "Tight"; not modulatable). The block is a
// TwoPoleResonantFilterAudioRateParams (or a class derived from it) with
// the model's mode.
//
// Threads: as FilterBase; the sub-rate operations allocate nothing.
class TwoPoleResonantFilterBase : public FilterBase {
public:
    TwoPoleResonantFilterBase(ModulationContext* context, MmfType mode);

    FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) override;
    void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage, FilterBaseAudioRateParams& block,
                         Float4 laneMask) override;
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                            FilterBaseAudioRateParams& block, bool reinitialised) override;
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                      FilterBaseAudioRateParams& block, Float4 laneMask) override;

    // The section's coefficients from the modulated cutoff and resonance;
    // lanes outside `laneMask` are not meaningful. Sub-rate pass.
    MultiModeSectionCoefficients ComputeSection(const SoundingVoiceVector& vector, Float4 laneMask);

    MmfType GetMode() const { return mMode; }
    IntParameter& GetResonanceBass() { return mResonanceBass; }

protected:
    // The section's start values for the lanes of `laneMask`.
    void WriteSectionStart(const SoundingVoiceVector& vector, TwoPoleResonantFilterAudioRateParams& block,
                           Float4 laneMask);
    // "Resonance Bass" into / from a stored enumerator (the descriptor's
    // table; a number it lacks reads as Full).
    int GetStoredResonanceBass();
    void RecallResonanceBass(int stored);

private:
    const MmfType mMode;
    IntParameter mResonanceBass;
};

} // namespace Quorvane
