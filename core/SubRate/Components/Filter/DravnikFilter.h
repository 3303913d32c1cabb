#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/DravnikFilter/DravnikFilter.pb.h"
#include "SubRate/Components/Filter/DravnikFilterAudioRateParams.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterInternalGainParameter.h"
#include "SubRate/Components/Filter/StorableFilterModel.h"

namespace Quorvane {

// Filter type 6, "LPF Dravnik": four one-pole low-pass stages with a
// saturating resonance feedback through an all-pass (DravnikFilterDsp).
// Children: the FilterBase parameters over 8 .. 136 semitones with
// "Resonance", then "Gain" (the internal gain select, default 2). Stored as
// DravnikFilter: `common` and `internal_gain`.
//
// The cutoff moves by at most 12 semitones per sub-rate block. The slewed
// note of each lane lives in the vector's filter sub-rate storage (a
// DravnikNoteMemory): a starting lane takes its note at once, and so does
// every active lane of a freshly (re)initialised block, so that a type
// change or "Enable" on starts each sounding lane at its own cutoff instead
// of slewing from a stale note.
//
// Threads: as FilterBase; the sub-rate operations allocate nothing.
class DravnikFilter final : public StorableFilterModel<ZarnProtocolMessage::DravnikFilter> {
public:
    explicit DravnikFilter(ModulationContext* context);

    FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) override;
    void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage, FilterBaseAudioRateParams& block,
                         Float4 laneMask) override;
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                            FilterBaseAudioRateParams& block, bool reinitialised) override;
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                      FilterBaseAudioRateParams& block, Float4 laneMask) override;
    int GetFixedCost() override { return 10000; }
    // The lane's note memory moves with it.
    void CopySubRateLane(FilterSubRateStorage& destination, int destinationLane, const FilterSubRateStorage& source,
                         int sourceLane) override;

    // The note memory kept in a vector's filter sub-rate storage.
    static DravnikNoteMemory ReadNoteMemory(const FilterSubRateStorage& storage);
    static void WriteNoteMemory(FilterSubRateStorage& storage, const DravnikNoteMemory& memory);

    void WriteToMessage(ZarnProtocolMessage::DravnikFilter& message);
    // An absent `common` reads as an empty one; an `internal_gain` outside
    // the enumeration reads as 2.
    void ReadFromMessage(const ZarnProtocolMessage::DravnikFilter& message);
    void Store(ZarnProtocolMessage::DravnikFilter& message) const override;
    void Recall(const ZarnProtocolMessage::DravnikFilter& message) override;

    FilterInternalGainParameter& GetGain() { return mGain; }

private:
    void WriteStartValues(const SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                          FilterBaseAudioRateParams& block, Float4 laneMask);

    FilterInternalGainParameter mGain;
};

} // namespace Quorvane
