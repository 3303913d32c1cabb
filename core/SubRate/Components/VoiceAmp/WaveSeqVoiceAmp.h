#pragma once

#include "SubRate/Components/VoiceAmp/VoiceAmp.h"

namespace Quorvane {

// The program patch's amplifier: a VoiceAmp whose second gain and fades the
// wave sequencer drives for voices of a wave-sequence zone; otherwise it
// behaves as VoiceAmp.
class WaveSeqVoiceAmp : public VoiceAmp {
public:
    using VoiceAmp::VoiceAmp;
};

} // namespace Quorvane
