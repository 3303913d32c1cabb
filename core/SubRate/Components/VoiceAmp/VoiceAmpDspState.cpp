/*
 * Seeds both gains and clears both steps in the masked lanes, leaving the ramps of the others
 * untouched.
 */
#include "SubRate/Components/VoiceAmp/VoiceAmpDspState.h"

namespace Quorvane {

void VoiceAmpDspState::StartLanes(Float4 mask, const VoiceAmpAudioRateParams& params)
{
    gainA = Select(mask, Float4::Load(params.startLevel), gainA);
    gainB = Select(mask, Float4(1.0f), gainB);
    stepA = AndNot(mask, stepA);
    stepB = AndNot(mask, stepB);
}

} // namespace Quorvane
