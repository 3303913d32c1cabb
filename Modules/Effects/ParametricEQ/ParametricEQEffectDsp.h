#pragma once

#include "Modules/Effects/ParametricEQ/ParametricEQAudioRateParams.h"
#include "SubRate/Components/EQ/SerialSectionEqDsp.h"

namespace Quorvane {

extern template class SerialSectionEqDsp<ParametricEQAudioRateParams>;

// The Parametric EQ's processor: the trimmed input through the four bands
// in series (SerialSectionEqDsp); the coefficients are the block's for the
// whole block. "Mixer" thread only.
class ParametricEQEffectDsp : public SerialSectionEqDsp<ParametricEQAudioRateParams> {};

} // namespace Quorvane
