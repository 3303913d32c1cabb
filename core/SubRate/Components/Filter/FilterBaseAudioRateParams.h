#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// The audio-rate parameter block of a filter model for one voice vector:
// written by the sub-rate side once per block (and at voice start), read by
// the vector's filter DSP on the synthesis thread in the same block period.
// A block holds only plain floats and lane masks and owns nothing; it is
// built in place in the vector's storage and never destroyed, so every
// derived block must stay trivially destructible.
class FilterBaseAudioRateParams {
public:
    // Copy-constructs the block into `storage` (suitably sized and aligned
    // for the derived class) and returns the copy.
    virtual FilterBaseAudioRateParams* CloneInto(void* storage) const = 0;
    // Copies one lane from a block of the same class.
    virtual void CopyLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source) = 0;

    // Per lane, written by the common update of the trim and level.
    Float4 inputTrim;
    Float4 outputLevel;

protected:
    FilterBaseAudioRateParams() = default;
    FilterBaseAudioRateParams(const FilterBaseAudioRateParams&) = default;
    FilterBaseAudioRateParams& operator=(const FilterBaseAudioRateParams&) = default;
    ~FilterBaseAudioRateParams() = default;

    void CopyCommonLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source)
    {
        FilterLanes::CopyLane(inputTrim, destinationLane, source.inputTrim, sourceLane);
        FilterLanes::CopyLane(outputLevel, destinationLane, source.outputLevel, sourceLane);
    }
};

} // namespace Quorvane
