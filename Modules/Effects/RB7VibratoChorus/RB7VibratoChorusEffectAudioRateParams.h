#pragma once

#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorusAudioRateParams.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The RB-7 Vibrato/Chorus's parameter block: the effect base's gains (the
// DSP reads the wet gain only), then the component's scanner record. Both
// parts have a dry gain: the scanner's is RB7VibratoChorusAudioRateParams::dryGain.
class RB7VibratoChorusEffectAudioRateParams : public EffectAudioRateParams<RB7VibratoChorusEffectAudioRateParams>,
                                              public RB7VibratoChorusAudioRateParams {};

} // namespace Quorvane
