#pragma once

#include <cstdint>

#include "Parameter/Catalogue/FilterDescriptors.h"
#include "SubRate/Components/Filter/FilterBaseAudioRateParams.h"

namespace Quorvane {

// The mode of a resonant section: which signal of the state-variable
// section is the output.
enum class MmfType : std::uint8_t {
    BandReject = 0,
    HighPass = 1,
    BandPass = 2,
    LowPass = 3,
};

// The common part of the resonant models' audio-rate blocks: the mode,
// set when the block is built, and the resonance bass, written every
// sub-rate block. Neither is copied by a lane copy.
class MultiModeFilterAudioRateParams : public FilterBaseAudioRateParams {
public:
    std::uint8_t mode = static_cast<std::uint8_t>(MmfType::LowPass);
    std::uint8_t resonanceBass = static_cast<std::uint8_t>(MultiModeFilterResonanceBassType::Full);

protected:
    explicit MultiModeFilterAudioRateParams(MmfType initialMode) : mode(static_cast<std::uint8_t>(initialMode)) {}
    MultiModeFilterAudioRateParams(const MultiModeFilterAudioRateParams&) = default;
    MultiModeFilterAudioRateParams& operator=(const MultiModeFilterAudioRateParams&) = default;
    ~MultiModeFilterAudioRateParams() = default;
};

} // namespace Quorvane
