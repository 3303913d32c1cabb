#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpAudioRateParams.h"

namespace Quorvane {

// The amplifier stage's state inside a voice DSP: per lane gain A (the
// level) and gain B (the second gain) with their per-frame steps, which the
// voice DSP sets once per block from the audio-rate block (its ramp rule:
// A towards the level target, or 0 where the zero mask is set; B towards its
// target, or straight to it where the snap mask is set). Used on the
// vector's synthesis thread only.
struct VoiceAmpDspState {
    Float4 gainA;
    Float4 stepA;
    Float4 gainB;
    Float4 stepB;

    // The lanes of `mask` start: A = the start level, B = 1, both steps 0.
    void StartLanes(Float4 mask, const VoiceAmpAudioRateParams& params);
};

} // namespace Quorvane
