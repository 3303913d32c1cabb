#pragma once

#include <cstdint>

#include "Modules/Effects/BlackChorus/BlackChorusAudioRateParams.h"

namespace Quorvane {

// The Black Chorus/Flanger's audio object. The two inputs are summed,
// trimmed, pre-emphasised, biased and softly clipped, freed of DC and fed
// through a 1024-sample line read at 130 .. 610 samples by a smoothed
// triangle LFO; the mode's line send, direct part and feedback mix the
// line's input and the output, which each channel de-emphasises (lanes 0
// and 1 of one vector).
//
// The line is never cleared: reads of positions not yet written are silent
// until the line has been filled once.
class BlackChorusEffectDsp : public EffectDsp<BlackChorusAudioRateParams> {
public:
    static constexpr std::uint32_t kLineLength = 1024;
    static constexpr std::uint32_t kLineMask = kLineLength - 1;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The smoothed trim from the block and the slot's delay memory; all
    // other state stays.
    void Reset(EffectSlotFader& fader) override;

    // The soft clipper with its output gain: v below 0.6 in magnitude
    // unchanged, then a parabola up to full scale, held at ±1 beyond; the
    // result times 0.99868917.
    static float SoftClip(float v);

    double GetBias() const { return mBias; }
    // The read point of the last frame, in samples.
    float GetReadPoint() const { return 130.0f + 480.0f * mSweep; }

private:
    double mSmoothedTrim = 0.0;
    // x[n−1], w[n−1], x[n−2], w[n−2].
    float mEmphasis[4] = {};
    double mBias = 0.0;
    float mClipperOutput = 0.0f;
    float mDcBlockerOutput = 0.0f;
    std::uint32_t mPhase = 0;
    float mSweep = 0.0f;
    // u[n−1], v[n−1], u[n−2], v[n−2].
    float mAntiAlias[4] = {};
    std::uint32_t mWriteCounter = 0;
    bool mFilled = false;
    float* mDelayMemory = nullptr;
    // Input L, input R, output L, output R at n−1, then the same at n−2.
    float mDeEmphasis[8] = {};
};

} // namespace Quorvane
