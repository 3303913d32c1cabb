#pragma once

#include <new>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterBaseAudioRateParams.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// The audio-rate block of the simple low-pass models: per lane the pole
// coefficient a that a starting lane takes at once, the coefficient the
// ramps head for, and the lanes whose coefficient ramps over one block
// whatever the caller's fraction (a paired frequency modulation is
// running). Written by the sub-rate side; trivially destructible.
class CascadeLowPassFilterAudioRateParams : public FilterBaseAudioRateParams {
public:
    CascadeLowPassFilterAudioRateParams() = default;
    CascadeLowPassFilterAudioRateParams(const CascadeLowPassFilterAudioRateParams&) = default;
    CascadeLowPassFilterAudioRateParams& operator=(const CascadeLowPassFilterAudioRateParams&) = default;

    FilterBaseAudioRateParams* CloneInto(void* storage) const override
    {
        return new (storage) CascadeLowPassFilterAudioRateParams(*this);
    }
    void CopyLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source) override
    {
        const auto& other = static_cast<const CascadeLowPassFilterAudioRateParams&>(source);
        CopyCommonLane(destinationLane, sourceLane, other);
        FilterLanes::CopyLane(startCoefficient, destinationLane, other.startCoefficient, sourceLane);
        FilterLanes::CopyLane(targetCoefficient, destinationLane, other.targetCoefficient, sourceLane);
        FilterLanes::CopyMaskLane(rampHoldMask, destinationLane, other.rampHoldMask, sourceLane);
    }

    Float4 startCoefficient;
    Float4 targetCoefficient;
    Float4 rampHoldMask;
};

} // namespace Quorvane
