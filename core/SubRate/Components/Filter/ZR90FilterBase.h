#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterInternalGainParameter.h"
#include "SubRate/Components/Filter/StorableFilterModel.h"
#include "SubRate/Components/Filter/ZR90Filter/ZR90Filter.pb.h"
#include "SubRate/Components/Filter/ZR90FilterCoefficients.h"

namespace Quorvane {

// The object side that "LPF ZR-90" and "HPF ZR-90" share: the FilterBase
// parameters over 8 .. 136 semitones with "Resonance", then "Gain" (the
// internal gain select, default 2). Per lane and sub-rate block it hands the
// DSP a pitch index (cutoff note - 8, 0 .. 128) and a feedback amount in a
// ZR90FilterCommonAudioRateParams block; the two models differ only in their
// DSP. Stored as ZR90Filter: `common` and `internal_gain`.
//
// Threads: as FilterBase; the sub-rate operations allocate nothing.
class ZR90FilterBase : public StorableFilterModel<ZarnProtocolMessage::ZR90Filter> {
public:
    explicit ZR90FilterBase(ModulationContext* context);

    FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) override;
    void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage, FilterBaseAudioRateParams& block,
                         Float4 laneMask) override;
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                            FilterBaseAudioRateParams& block, bool reinitialised) override;
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                      FilterBaseAudioRateParams& block, Float4 laneMask) override;

    // The lanes' pitch index, feedback amount and ramp-hold lanes from the
    // modulated cutoff and resonance; lanes outside `laneMask` take
    // resonance 0. Sub-rate pass.
    ZR90FilterCoefficients ComputeCoefficients(const SoundingVoiceVector& vector, Float4 laneMask);

    void WriteToMessage(ZarnProtocolMessage::ZR90Filter& message);
    // An absent `common` reads as an empty one; an `internal_gain` outside
    // the enumeration reads as 2.
    void ReadFromMessage(const ZarnProtocolMessage::ZR90Filter& message);
    void Store(ZarnProtocolMessage::ZR90Filter& message) const override;
    void Recall(const ZarnProtocolMessage::ZR90Filter& message) override;

    FilterInternalGainParameter& GetGain() { return mGain; }

private:
    void WriteStartValues(const SoundingVoiceVector& vector, FilterBaseAudioRateParams& block, Float4 laneMask);

    FilterInternalGainParameter mGain;
};

} // namespace Quorvane
