/*
 * Copies kFrames * 2 floats unchanged; input and output must not overlap.
 */
#include "SubRate/Fx/BypassEffectDsp.h"

#include <cstring>

namespace Quorvane {

void BypassEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    std::memcpy(output, input, EffectSlotFader::kFrames * 2 * sizeof(float));
}

} // namespace Quorvane
