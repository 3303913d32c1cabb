#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/Phaser/PhaserAudioRateParams.h"
#include "SubRate/Components/EffectOwnLfo/StereoStepLfoGenerator.h"

namespace Quorvane {

// The audio side of the "Modern Phaser": per channel four first-order
// all-pass stages (left and right side by side in the lanes 0 and 1 of a
// Float4) with a one-pole damped feedback from stage 4, their coefficient
// base − range × m swept by the step LFO, a triggered attack-decay envelope
// or the smoothed "Modulation Value". The coefficient is limited to −1 .. 1
// and the all-pass input to ±10000, whatever the parameters.
//
// Reset sets the smoothed sweep base and range to the block's targets; the
// rest of the state (zero after construction) is kept.
class PhaserEffectDsp : public EffectDsp<PhaserAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override;

    // ----- Observers. -----
    double GetSmoothedBase(int channel) const { return mBase[channel]; }
    double GetSmoothedRange(int channel) const { return mRange[channel]; }
    float GetEnvelopeLevel() const { return mLevel; }
    double GetEnvelopeOutput() const { return mEnvelopeOutput; }
    bool IsGateOpen() const { return mGate != 0; }
    double GetModulationSmoothed() const { return mModulationSmoothed; }

private:
    // One frame of the attack-decay envelope; its output.
    float StepEnvelope(bool trigger, float attackIncrement, float decayCoefficient);
    void ClearEnvelope();

    StereoStepLfoGenerator::State mLfo;
    std::uint8_t mGate = 0;
    float mRamp = 0.0f;
    float mLevel = 0.0f;
    double mEnvelopeOutput = 0.0;
    double mModulationSmoothed = 0.0;
    double mBase[2] = {0.0, 0.0};
    double mRange[2] = {0.0, 0.0};
    // Lanes 0 and 1: left and right; lanes 2 and 3 stay 0.
    Float4 mFeedback;
    Float4 mPreviousInput;
    Float4 mStage1;
    Float4 mStage2;
    Float4 mStage3;
    Float4 mStage4;
};

} // namespace Quorvane
