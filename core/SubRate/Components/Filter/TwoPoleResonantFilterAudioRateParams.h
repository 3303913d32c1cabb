/*
 * Carries one section's values, besides the common block data, from the object side of a two-pole
 * model to its DSP.
 */
#pragma once

#include <new>

#include "SubRate/Components/Filter/MultiModeFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionAudioRateParams.h"

namespace Quorvane {

// The audio-rate block of the two-pole resonant models: one section.
class TwoPoleResonantFilterAudioRateParams : public MultiModeFilterAudioRateParams {
public:
    explicit TwoPoleResonantFilterAudioRateParams(MmfType initialMode = MmfType::LowPass)
        : MultiModeFilterAudioRateParams(initialMode)
    {
    }
    TwoPoleResonantFilterAudioRateParams(const TwoPoleResonantFilterAudioRateParams&) = default;
    TwoPoleResonantFilterAudioRateParams& operator=(const TwoPoleResonantFilterAudioRateParams&) = default;

    FilterBaseAudioRateParams* CloneInto(void* storage) const override
    {
        // Builds the copy in the caller's storage, which must be large enough and aligned for this
        // class. A derived block needs its own override, or the clone would lose its added fields.
        return new (storage) TwoPoleResonantFilterAudioRateParams(*this);
    }
    void CopyLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source) override
    {
        // The cast is unchecked, so `source` must be this block type or one derived from it.
        const auto& other = static_cast<const TwoPoleResonantFilterAudioRateParams&>(source);
        CopyCommonLane(destinationLane, sourceLane, other);
        section.CopyLane(destinationLane, sourceLane, other.section);
    }

    MultiModeFilterSectionAudioRateParams section;
};

} // namespace Quorvane
