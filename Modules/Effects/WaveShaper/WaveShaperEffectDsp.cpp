/*
 * Distorts a stereo block frame by frame, passing the input through gain, low-pass, curve look-up,
 * DC blocker and shelves before blending the result with the input. Gains glide towards the
 * block's values, while the curve and the shelf coefficients switch at the block's start. Filter
 * memories carry over between blocks, so blocks must arrive in order.
 */
#include "Modules/Effects/WaveShaper/WaveShaperEffectDsp.h"

#include <algorithm>

#include "Modules/Effects/WaveShaper/WaveShaperCurveTables.h"

namespace Quorvane {

namespace {

constexpr float kPositionScale = 511.5f;
constexpr float kLookUpScale = 0.99902344f;    // 1023 / 1024
constexpr float kDcBlockerPole = 0.99804688f;  // 511 / 512

} // namespace

// A value of 0 gives position 511.5, so the result is the midpoint of samples 511 and 512 times
// 1023/1024. A value of 1 gives position 1023 and reads sample 1024 as its right neighbour, which
// is why a curve needs 1025 points.
float WaveShaperEffectDsp::LookUp(const float* curve, float value)
{
    // Limited first (a NaN takes the lower end), so the index stays in 0 .. 1023.
    const float limited = std::min(std::max(value, -1.0f), 1.0f);
    // NaN passes through both limits because its comparisons are false; this self-comparison
    // catches it.
    const float clamped = limited == limited ? limited : -1.0f;
    const float u = (clamped + 1.0f) * kPositionScale;
    const int i = static_cast<int>(u);
    const float r = u - static_cast<float>(i);
    return (curve[i] + r * (curve[i + 1] - curve[i])) * kLookUpScale;
}

void WaveShaperEffectDsp::Reset(EffectSlotFader& fader)
{
    const WaveShaperAudioRateParams& params = GetParams(fader);
    // Only these three smoothers jump; the filter memories, wet gain and remembered curve keep
    // their values.
    mGains[0] = params.inputGain;
    mGains[1] = params.lowPassCoefficient;
    mGains[2] = params.outputGain;
}

void WaveShaperEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const WaveShaperAudioRateParams& params = GetParams(fader);
    const int waveType = std::clamp(static_cast<int>(params.waveType), 0, kWaveShaperCurveCount - 1);
    const float* curve = kWaveShaperCurveTable[waveType];
    bool skipDifference = false;
    if (params.waveType != mLastWaveType) {
        mLastWaveType = params.waveType;
        skipDifference = true;
    }
    const double targets[3] = {params.inputGain, params.lowPassCoefficient, params.outputGain};
    const Float4 lowB0(params.lowShelf[0]), lowB1(params.lowShelf[1]), lowA1(params.lowShelf[2]);
    const Float4 highB0(params.highShelf[0]), highB1(params.highShelf[1]), highA1(params.highShelf[2]);
    const Float4 pole(kDcBlockerPole);
    const double targetWet = params.wetGain;
    const double targetDry = params.dryGain;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        // Each frame closes 1/256 of the gap: going from 0 towards 1, the first frame gives 0.0039
        // and the second 0.0078.
        for (int k = 0; k < 3; ++k)
            mGains[k] += (targets[k] - mGains[k]) / 256.0;
        const Float4 g(static_cast<float>(mGains[0]));
        const Float4 c(static_cast<float>(mGains[1]));
        const Float4 o(static_cast<float>(mGains[2]));

        const Float4 x(input[2 * frame], input[2 * frame + 1], 0.0f, 0.0f);
        mLowPass[0] = mLowPass[0] + c * (g * x - mLowPass[0]);
        mLowPass[1] = mLowPass[1] + c * (mLowPass[0] - mLowPass[1]);
        mLowPass[2] = mLowPass[2] + c * (mLowPass[1] - mLowPass[2]);

        float shaped[4];
        mLowPass[2].Store(shaped);
        const Float4 y(LookUp(curve, shaped[0]), LookUp(curve, shaped[1]), 0.0f, 0.0f);

        const Float4 difference = skipDifference ? Float4(0.0f) : y - mCurveOutput;
        skipDifference = false;
        mCurveOutput = y;
        mPreviousDc = mDc;
        mDc = difference + pole * mPreviousDc;

        // mLowShelf still holds the previous frame's output here. It is both the low shelf's
        // feedback and the high shelf's delayed input, so it is overwritten last.
        const Float4 low = lowB0 * mDc + lowB1 * mPreviousDc + lowA1 * mLowShelf;
        mHighShelf = highB0 * low + highB1 * mLowShelf + highA1 * mHighShelf;
        mLowShelf = low;

        smoothedWetGain += (targetWet - smoothedWetGain) / 256.0;
        smoothedDryGain += (targetDry - smoothedDryGain) / 256.0;
        const Float4 w(static_cast<float>(smoothedWetGain));
        float lanes[4];
        (x + w * (o * mHighShelf - x)).Store(lanes);
        output[2 * frame] = lanes[0];
        output[2 * frame + 1] = lanes[1];
    }
}

} // namespace Quorvane
