#pragma once

#include <new>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterBaseAudioRateParams.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// The audio-rate block of "LPF Vantrel Rev. 3": per lane the cutoff note
// (semitones, 69 = 440 Hz) and the resonance 0 ... 1, as start values (taken
// at once by a starting lane) and targets (ramped to over the next block),
// and the ramp-hold lanes, whose note ramps over exactly one block.
class VantrelFilterAudioRateParams final : public FilterBaseAudioRateParams {
public:
    VantrelFilterAudioRateParams() = default;
    VantrelFilterAudioRateParams(const VantrelFilterAudioRateParams&) = default;
    VantrelFilterAudioRateParams& operator=(const VantrelFilterAudioRateParams&) = default;

    FilterBaseAudioRateParams* CloneInto(void* storage) const override
    {
        return new (storage) VantrelFilterAudioRateParams(*this);
    }
    // `source` must be a Vantrel block.
    void CopyLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source) override
    {
        const auto& other = static_cast<const VantrelFilterAudioRateParams&>(source);
        CopyCommonLane(destinationLane, sourceLane, other);
        FilterLanes::CopyLane(startNote, destinationLane, other.startNote, sourceLane);
        FilterLanes::CopyLane(startResonance, destinationLane, other.startResonance, sourceLane);
        FilterLanes::CopyLane(targetNote, destinationLane, other.targetNote, sourceLane);
        FilterLanes::CopyLane(targetResonance, destinationLane, other.targetResonance, sourceLane);
        FilterLanes::CopyMaskLane(rampHoldMask, destinationLane, other.rampHoldMask, sourceLane);
    }

    Float4 startNote;
    Float4 startResonance;
    Float4 targetNote;
    Float4 targetResonance;
    Float4 rampHoldMask;
};

} // namespace Quorvane
