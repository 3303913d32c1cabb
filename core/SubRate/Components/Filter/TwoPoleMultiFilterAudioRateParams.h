#pragma once

#include <new>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterAudioRateParams.h"

namespace Quorvane {

// The audio-rate block of the multi filter: the two-pole resonant block
// (its mode byte is set to low pass and not used) and the four mix
// weights of the section's low-pass, high-pass, band-pass and dry signals.
class TwoPoleMultiFilterAudioRateParams : public TwoPoleResonantFilterAudioRateParams {
public:
    TwoPoleMultiFilterAudioRateParams() : TwoPoleResonantFilterAudioRateParams(MmfType::LowPass) {}
    TwoPoleMultiFilterAudioRateParams(const TwoPoleMultiFilterAudioRateParams&) = default;
    TwoPoleMultiFilterAudioRateParams& operator=(const TwoPoleMultiFilterAudioRateParams&) = default;

    FilterBaseAudioRateParams* CloneInto(void* storage) const override
    {
        return new (storage) TwoPoleMultiFilterAudioRateParams(*this);
    }
    void CopyLane(int destinationLane, int sourceLane, const FilterBaseAudioRateParams& source) override
    {
        TwoPoleResonantFilterAudioRateParams::CopyLane(destinationLane, sourceLane, source);
        const auto& other = static_cast<const TwoPoleMultiFilterAudioRateParams&>(source);
        FilterLanes::CopyLane(lowPassWeight, destinationLane, other.lowPassWeight, sourceLane);
        FilterLanes::CopyLane(highPassWeight, destinationLane, other.highPassWeight, sourceLane);
        FilterLanes::CopyLane(bandPassWeight, destinationLane, other.bandPassWeight, sourceLane);
        FilterLanes::CopyLane(dryWeight, destinationLane, other.dryWeight, sourceLane);
    }

    Float4 lowPassWeight;
    Float4 highPassWeight;
    Float4 bandPassWeight;
    Float4 dryWeight;
};

} // namespace Quorvane
