/*
 * Declares an effect that keeps no state between blocks, which is why Reset is empty.
 */
#pragma once

#include "SubRate/Fx/BypassEffectAudioRateParams.h"

namespace Quorvane {

// Passes its input through.
class BypassEffectDsp : public EffectDsp<BypassEffectAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override {}
};

} // namespace Quorvane
