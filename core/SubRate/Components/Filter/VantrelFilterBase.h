#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/StorableFilterModel.h"
#include "SubRate/Components/Filter/VantrelFilter/VantrelFilter.pb.h"
#include "SubRate/Components/Filter/VantrelFilterCoefficients.h"

namespace Quorvane {

// The object side of the Vantrel ladder models: the FilterBase parameters
// over -4 .. 135 semitones with "Resonance" and nothing of its own. Per lane
// and sub-rate block it hands the DSP the cutoff note (not clamped beyond
// the frequency engine range) and the resonance in a
// VantrelFilterAudioRateParams block. Stored as VantrelFilter: `common`.
//
// Threads: as FilterBase; the sub-rate operations allocate nothing.
class VantrelFilterBase : public StorableFilterModel<ZarnProtocolMessage::VantrelFilter> {
public:
    explicit VantrelFilterBase(ModulationContext* context);

    FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) override;
    void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage, FilterBaseAudioRateParams& block,
                         Float4 laneMask) override;
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                            FilterBaseAudioRateParams& block, bool reinitialised) override;
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                      FilterBaseAudioRateParams& block, Float4 laneMask) override;

    // The lanes' cutoff note, resonance and ramp-hold lanes from the
    // modulated cutoff and resonance. Sub-rate pass.
    VantrelFilterCoefficients ComputeCoefficients(const SoundingVoiceVector& vector);

    void WriteToMessage(ZarnProtocolMessage::VantrelFilter& message);
    // An absent `common` reads as an empty one.
    void ReadFromMessage(const ZarnProtocolMessage::VantrelFilter& message);
    void Store(ZarnProtocolMessage::VantrelFilter& message) const override;
    void Recall(const ZarnProtocolMessage::VantrelFilter& message) override;
};

} // namespace Quorvane
