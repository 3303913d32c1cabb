#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/PanOutput/PanOutputAudioRateParams.h"

namespace Quorvane {

// The pan stage's state inside a voice DSP: per lane the four current gains
// (left->left, left->right, right->left, right->right) and their per-frame
// steps, which the voice DSP sets once per block from the audio-rate targets
// (its ramp rule). Used on the vector's synthesis thread only.
struct PanOutputDspState {
    enum : int { kLeftToLeft = 0, kLeftToRight = 1, kRightToLeft = 2, kRightToRight = 3 };

    Float4 gain[4];
    Float4 step[4];

    // The lanes of `mask` take the targets of `targets` at once, step 0.
    void StartLanes(Float4 mask, const PanOutputAudioRateParams& targets);
    // The targets of `targets` as four vectors, in the order above.
    static void LoadTargets(const PanOutputAudioRateParams& targets, Float4 out[4]);
};

} // namespace Quorvane
