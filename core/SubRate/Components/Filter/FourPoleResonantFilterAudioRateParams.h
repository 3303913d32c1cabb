/*
 * Holds the audio-rate parameters of two filter sections beside the common ones of the base class.
 * A block can be cloned whole into raw storage or take over a single lane from another block.
 */
#pragma once

#include <new>

#include "SubRate/Components/Filter/MultiModeFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionAudioRateParams.h"

namespace Quorvane {

// The audio-rate block of the four-pole resonant models: two sections in
// series.
class FourPoleResonantFilterAudioRateParams : public MultiModeFilterAudioRateParams {
public:
    explicit FourPoleResonantFilterAudioRateParams(MmfType initialMode = MmfType::LowPass)
        : MultiModeFilterAudioRateParams(initialMode)
    {
    }
    FourPoleResonantFilterAudioRateParams(const FourPoleResonantFilterAudioRateParams&) = default;
    FourPoleResonantFilterAudioRateParams& operator=(const FourPoleResonantFilterAudioRateParams&) = default;

    FilterBaseAudioRateParams* CloneInto(void* storage) const override
    {
        // Allocates nothing: the caller provides storage with the size and alignment of this
        // class.
        return new (storage) FourPoleResonantFilterAudioRateParams(*this);
    }
    void CopyLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source) override
    {
        // The cast is unchecked, so `source` must be a block of this same class.
        const auto& other = static_cast<const FourPoleResonantFilterAudioRateParams&>(source);
        // The common part and both sections move together, or the lane would mix the values of two
        // voices. A new per-lane field needs its copy here as well.
        CopyCommonLane(destinationLane, sourceLane, other);
        section1.CopyLane(destinationLane, sourceLane, other.section1);
        section2.CopyLane(destinationLane, sourceLane, other.section2);
    }

    MultiModeFilterSectionAudioRateParams section1;
    MultiModeFilterSectionAudioRateParams section2;
};

} // namespace Quorvane
