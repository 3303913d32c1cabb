#pragma once

#include "Modules/Effects/QelWah/QelWahAudioRateParams.h"

namespace Quorvane {

// The QEL Wah's audio side: the sweep curve of the block (from the
// envelope detector in Auto, from the manual smoother in Manual), then the
// mono resonator, the low peaking filter on the closed end, the clipper and
// the per-channel wet/dry mix. Every member is zero at construction.
class QelWahEffectDsp : public EffectDsp<QelWahAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Sets the manual smoother to the block's manual position.
    void Reset(EffectSlotFader& fader) override;

    // -1 below -1, 1 above 1, y (2 - |y|) between.
    static float Clip(float y);

    // Detector.
    float previousInput = 0.0f;
    float highPass = 0.0f;
    float peak = 0.0f;
    float envelope = 0.0f;
    double manualSmoother = 0.0;
    // Resonator.
    float s1 = 0.0f;
    float s2 = 0.0f;
    // Peaking filter history.
    float m1 = 0.0f;
    float g1 = 0.0f;
    float m2 = 0.0f;
    float g2 = 0.0f;
};

} // namespace Quorvane
