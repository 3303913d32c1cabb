/*
 * Instantiates SerialSectionEqDsp for the Parametric EQ's block parameters, matching the header's
 * extern declaration.
 */
#include "Modules/Effects/ParametricEQ/ParametricEQEffectDsp.h"

namespace Quorvane {

template class SerialSectionEqDsp<ParametricEQAudioRateParams>;

} // namespace Quorvane
