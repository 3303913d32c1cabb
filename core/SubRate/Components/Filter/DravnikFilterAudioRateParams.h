#pragma once

#include <cstdint>
#include <new>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterBaseAudioRateParams.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// The Dravnik model's values of one lane set: stage coefficient a, feedback
// all-pass coefficient b, feedback amount K and output compensation G.
struct DravnikFilterLaneValues {
    Float4 stage;
    Float4 allPass;
    Float4 feedback;
    Float4 compensation;

    void CopyLane(int destinationLane, int sourceLane, const DravnikFilterLaneValues& source)
    {
        FilterLanes::CopyLane(stage, destinationLane, source.stage, sourceLane);
        FilterLanes::CopyLane(allPass, destinationLane, source.allPass, sourceLane);
        FilterLanes::CopyLane(feedback, destinationLane, source.feedback, sourceLane);
        FilterLanes::CopyLane(compensation, destinationLane, source.compensation, sourceLane);
    }
};

// The audio-rate block of "LPF Dravnik": start values (taken at once by a
// starting lane), targets (ramped to over the next block), the ramp-hold
// lanes (whose a, b and K ramp over exactly one block) and the "Gain" select
// 0 ... 3.
class DravnikFilterAudioRateParams final : public FilterBaseAudioRateParams {
public:
    DravnikFilterAudioRateParams() = default;
    DravnikFilterAudioRateParams(const DravnikFilterAudioRateParams&) = default;
    DravnikFilterAudioRateParams& operator=(const DravnikFilterAudioRateParams&) = default;

    FilterBaseAudioRateParams* CloneInto(void* storage) const override
    {
        return new (storage) DravnikFilterAudioRateParams(*this);
    }
    // `source` must be a Dravnik block.
    void CopyLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source) override
    {
        const auto& other = static_cast<const DravnikFilterAudioRateParams&>(source);
        CopyCommonLane(destinationLane, sourceLane, other);
        start.CopyLane(destinationLane, sourceLane, other.start);
        target.CopyLane(destinationLane, sourceLane, other.target);
        FilterLanes::CopyMaskLane(rampHoldMask, destinationLane, other.rampHoldMask, sourceLane);
    }

    DravnikFilterLaneValues start;
    DravnikFilterLaneValues target;
    Float4 rampHoldMask;
    std::uint8_t gainSelect = 2;
};

// The slewed cutoff note of each lane of a voice vector, kept by the caller
// from one sub-rate block to the next. It belongs to the lane: when a voice
// moves to another vector its note memory must move with it (CopyLane).
struct DravnikNoteMemory {
    Float4 note;

    void CopyLane(int destinationLane, int sourceLane, const DravnikNoteMemory& source)
    {
        FilterLanes::CopyLane(note, destinationLane, source.note, sourceLane);
    }
};

} // namespace Quorvane
