#pragma once

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Modulator/DynamicModulatorList.h"
#include "SubRate/Components/Modulator/DynamicVoiceModulator.h"

namespace Quorvane {

class Voice;

// The voice modulator list of a program patch. The per-block, voice start,
// release and prepare operations are its slots', which the patch calls for
// each slot; these run them for every slot in order. Audio side.
class VoiceModulatorList : public DynamicModulatorList<DynamicVoiceModulator> {
public:
    using DynamicModulatorList<DynamicVoiceModulator>::DynamicModulatorList;

    void ProcessVoiceVectors(const VoiceVectorList& vectors);
    void ReleaseVoice(Voice& voice);
    void PrepareVoice(Voice& voice);
};

} // namespace Quorvane
