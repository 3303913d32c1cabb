#pragma once

#include "Modules/Effects/GraphicEQ/GraphicEQAudioRateParams.h"
#include "SubRate/Components/EQ/SerialSectionEqDsp.h"

namespace Quorvane {

extern template class SerialSectionEqDsp<GraphicEQAudioRateParams>;

// The Graphic EQ's processor: the trimmed input through the seven peaking
// bands in series (SerialSectionEqDsp). "Mixer" thread only.
class GraphicEQEffectDsp : public SerialSectionEqDsp<GraphicEQAudioRateParams> {};

} // namespace Quorvane
