#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/WaveShaper/WaveShaperAudioRateParams.h"

namespace Quorvane {

// The Wave Shaper's processor: per channel the input gain and a three-stage
// one-pole low-pass, the look-up in the block's transfer curve (linear
// interpolation in 1025 points), a DC blocker and a low and a high shelf,
// then the output gain, mixed with the input by the wet gain. Both channels
// are lanes 0 and 1 of one vector.
//
// A change of curve (and the first block after construction) leaves out
// the DC blocker's input difference on its first frame, so the jump between
// two curves' values does not step the output.
//
// "Mixer" thread only; no allocation, lock or system call.
class WaveShaperEffectDsp : public EffectDsp<WaveShaperAudioRateParams> {
public:
    static constexpr int kNoWaveType = 60;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // The gain state jumps to the block's input gain, low-pass coefficient
    // and output gain.
    void Reset(EffectSlotFader& fader) override;

    // The interpolated look-up of one value in `curve` (1025 points): the
    // value limited to -1 .. 1 mapped onto positions 0 .. 1023, times
    // 1023/1024.
    static float LookUp(const float* curve, float value);

    // Observers for tests.
    int GetLastWaveType() const { return mLastWaveType; }
    const double* GetGainState() const { return mGains; }

private:
    std::int8_t mLastWaveType = kNoWaveType;
    // Input gain, low-pass coefficient, output gain, 0.
    double mGains[4] = {};
    Float4 mLowPass[3];
    Float4 mCurveOutput;
    Float4 mDc;
    Float4 mPreviousDc;
    Float4 mLowShelf;
    Float4 mHighShelf;
};

} // namespace Quorvane
