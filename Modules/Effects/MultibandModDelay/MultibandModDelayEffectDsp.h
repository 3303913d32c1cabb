#pragma once

#include <cstdint>

#include "Modules/Effects/DelayLine/DelayRing.h"
#include "Modules/Effects/MultibandModDelay/MultibandModDelayAudioRateParams.h"

namespace Quorvane {

// The Multiband Mod. Delay's audio object: the trimmed mono input split by a
// five-stage first-order crossover into four bands whose sum is the product
// of three all-passes; each band (or the unsplit input) plus the feedback of
// the band its source names goes into its own ring of 65536 floats (band 1
// first in the delay memory), read at its delay lengthened by a triangle
// LFO; the read values reach the output by level and pan, and through the
// damping pair become the next frame's feedback sources. The four bands are
// the four lanes of the crossover, the damping and the gains.
//
// The rings are never cleared: until they have been written through once, a
// tap older than the first written frame reads 0.
class MultibandModDelayEffectDsp : public EffectDsp<MultibandModDelayAudioRateParams> {
public:
    static constexpr int kBands = MultibandModDelayAudioRateParams::kBands;
    static constexpr std::uint32_t kRingWords = 0x10000;
    // Whatever the feedback, a band's input stays within ±10000.
    static constexpr float kInputLimit = 10000.0f;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The gain, feedback, delay, depth and output-gain states from the block,
    // and the slot's delay memory; crossover, phases, rings and damping stay.
    void Reset(EffectSlotFader& fader) override;

    std::uint32_t GetPhase(int band) const { return mPhase[band]; }
    double GetDelayState(int band) const { return mDelay[band]; }

private:
    double mInputGain = 0.0;
    // Stage 1's previous input, stages 1..3's previous outputs, stage 4's
    // previous input, stages 4 and 5's previous outputs.
    float mCrossover[7][4] = {};
    double mFeedback[kBands] = {};
    std::uint32_t mPhase[kBands] = {};
    double mDelay[kBands] = {};
    double mDepth[kBands] = {};
    DelayRing<kRingWords> mRings[kBands]{};
    float mDampingLow[kBands] = {};
    // The damping high-pass states: the band outputs of the previous frame.
    float mBandOutput[kBands] = {};
    double mLeftGain[kBands] = {};
    double mRightGain[kBands] = {};
};

} // namespace Quorvane
