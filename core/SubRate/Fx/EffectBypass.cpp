/*
 * Gives constant gains that ignore the voices, with the int32 maximum standing for a Q31 dry gain
 * of 1.
 */
#include "SubRate/Fx/EffectBypass.h"

#include <limits>

namespace Quorvane {

void EffectBypass::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    params.wetGain = 0.0f;
    params.dryGain = 1.0f;
    params.wetGainQ31 = 0;
    params.dryGainQ31 = std::numeric_limits<std::int32_t>::max();
}

} // namespace Quorvane
