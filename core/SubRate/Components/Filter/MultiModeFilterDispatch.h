#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/MultiModeFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionRamps.h"

namespace Quorvane {

// Picks the per-frame loop of a resonant DSP once per block: the mode
// (0 band reject, 1 high pass, 2 band pass, 3 low pass; other values as
// low pass), the leak of "Resonance Bass" Tight and the channel count, so
// that the loop itself has no branch. `run` is a template lambda
// []<int Mode, bool Leak, int Channels>().
template <class Run>
void DispatchMultiModeFilter(std::uint8_t mode, std::uint8_t resonanceBass, bool stereo, Run&& run)
{
    const bool leak = resonanceBass == static_cast<std::uint8_t>(MultiModeFilterResonanceBassType::Tight);
    auto withMode = [&]<bool Leak, int Channels>() {
        switch (mode) {
        case 0:
            run.template operator()<0, Leak, Channels>();
            break;
        case 1:
            run.template operator()<1, Leak, Channels>();
            break;
        case 2:
            run.template operator()<2, Leak, Channels>();
            break;
        default:
            run.template operator()<3, Leak, Channels>();
            break;
        }
    };
    if (leak) {
        if (stereo)
            withMode.template operator()<true, 2>();
        else
            withMode.template operator()<true, 1>();
    } else {
        if (stereo)
            withMode.template operator()<false, 2>();
        else
            withMode.template operator()<false, 1>();
    }
}

// The first section's output by mode: band reject is the high-pass signal
// plus the updated low-pass state.
template <int Mode>
inline Float4 SectionOneOutput(Float4 highPass, const MultiModeFilterSectionState& state)
{
    if constexpr (Mode == 0)
        return highPass + state.lowPass;
    else if constexpr (Mode == 1)
        return highPass;
    else if constexpr (Mode == 2)
        return state.bandPass;
    else
        return state.lowPass;
}

} // namespace Quorvane
