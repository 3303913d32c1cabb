#pragma once

#include <cstdint>
#include <new>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterBaseAudioRateParams.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// The audio-rate block of the ZR-90 high-pass and low-pass models: per lane
// the pitch index (cutoff note - 8, 0 ... 128) and the feedback amount,
// as start values (taken at once by a starting lane) and targets (ramped to
// over the next block); the ramp-hold lanes, whose pitch index ramps over
// exactly one block; and the "Gain" select 0 ... 3 of the model.
class ZR90FilterCommonAudioRateParams final : public FilterBaseAudioRateParams {
public:
    ZR90FilterCommonAudioRateParams() = default;
    ZR90FilterCommonAudioRateParams(const ZR90FilterCommonAudioRateParams&) = default;
    ZR90FilterCommonAudioRateParams& operator=(const ZR90FilterCommonAudioRateParams&) = default;

    FilterBaseAudioRateParams* CloneInto(void* storage) const override
    {
        return new (storage) ZR90FilterCommonAudioRateParams(*this);
    }
    // `source` must be a ZR-90 block.
    void CopyLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source) override
    {
        const auto& other = static_cast<const ZR90FilterCommonAudioRateParams&>(source);
        CopyCommonLane(destinationLane, sourceLane, other);
        FilterLanes::CopyLane(startPitchIndex, destinationLane, other.startPitchIndex, sourceLane);
        FilterLanes::CopyLane(startFeedback, destinationLane, other.startFeedback, sourceLane);
        FilterLanes::CopyLane(targetPitchIndex, destinationLane, other.targetPitchIndex, sourceLane);
        FilterLanes::CopyLane(targetFeedback, destinationLane, other.targetFeedback, sourceLane);
        FilterLanes::CopyMaskLane(rampHoldMask, destinationLane, other.rampHoldMask, sourceLane);
    }

    Float4 startPitchIndex;
    Float4 startFeedback;
    Float4 targetPitchIndex;
    Float4 targetFeedback;
    Float4 rampHoldMask;
    std::uint8_t gainSelect = 2;
};

} // namespace Quorvane
