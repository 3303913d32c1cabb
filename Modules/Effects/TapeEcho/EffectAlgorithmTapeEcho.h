#pragma once

#include "Modules/Effects/TapeEcho/EffectTapeEcho.h"
#include "Modules/Effects/TapeEcho/TapeEchoAudioRateParams.h"
#include "Modules/Effects/TapeEcho/TapeEchoEffectDsp.h"

namespace Quorvane {

// "Tape Echo" (type 76, "Delay"): one ring of 131072 words, neither it nor
// the DSP area cleared before a start.
class EffectAlgorithmTapeEcho : public EffectAlgorithm<EffectTapeEcho, TapeEchoAudioRateParams, TapeEchoEffectDsp> {
public:
    EffectAlgorithmTapeEcho() : EffectAlgorithm({76, "Tape Echo", "Delay", 48000, 0x20000, false, false}) {}
};

} // namespace Quorvane
