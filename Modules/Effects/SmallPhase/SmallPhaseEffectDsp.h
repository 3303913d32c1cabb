#pragma once

#include <cstdint>

#include "Modules/Effects/SmallPhase/SmallPhaseAudioRateParams.h"

namespace Quorvane {

// The audio side of the "Small Phase": the inputs summed, four first-order
// all-pass stages in two pairs with their own coefficients, swept by a
// parabolic oscillator; feedback of the high-passed stage-4 output and of
// stage 2; the wet signal through the colour's post filter to both outputs.
// The colour table is chosen once per block; changing it clears nothing.
// Reset changes nothing (the state is zero after construction).
class SmallPhaseEffectDsp : public EffectDsp<SmallPhaseAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override {}

    std::int32_t GetPhase() const { return mPhase; }

private:
    std::int32_t mPhase = 0;
    // The feedback high-pass: stage 4's output two frames back and the
    // high-pass output.
    float mHighPassInput = 0.0f;
    float mHighPass = 0.0f;
    float mPreviousInput = 0.0f;
    float mStage1 = 0.0f;
    float mStage2 = 0.0f;
    float mStage3 = 0.0f;
    float mStage4 = 0.0f;
    float mPostInput = 0.0f;
    float mPostOutput = 0.0f;
};

} // namespace Quorvane
