#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// One state-variable section's coefficients in an audio-rate block: the
// frequency coefficient C, the damping coefficient D and the input gain E
// that a starting lane takes at once, the targets the ramps head for, and
// the lanes whose C and D ramp over one block whatever the caller's
// fraction. A fresh section has every coefficient 1.0 and no held lane.
struct MultiModeFilterSectionAudioRateParams {
    Float4 startFrequency{1.0f};
    Float4 startDamping{1.0f};
    Float4 startGain{1.0f};
    Float4 targetFrequency{1.0f};
    Float4 targetDamping{1.0f};
    Float4 targetGain{1.0f};
    Float4 rampHoldMask;

    void CopyLane(int destinationLane, int sourceLane, const MultiModeFilterSectionAudioRateParams& source)
    {
        FilterLanes::CopyLane(startFrequency, destinationLane, source.startFrequency, sourceLane);
        FilterLanes::CopyLane(startDamping, destinationLane, source.startDamping, sourceLane);
        FilterLanes::CopyLane(startGain, destinationLane, source.startGain, sourceLane);
        FilterLanes::CopyLane(targetFrequency, destinationLane, source.targetFrequency, sourceLane);
        FilterLanes::CopyLane(targetDamping, destinationLane, source.targetDamping, sourceLane);
        FilterLanes::CopyLane(targetGain, destinationLane, source.targetGain, sourceLane);
        FilterLanes::CopyMaskLane(rampHoldMask, destinationLane, source.rampHoldMask, sourceLane);
    }
};

} // namespace Quorvane
