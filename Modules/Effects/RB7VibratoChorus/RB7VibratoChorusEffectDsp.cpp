/*
 * Models a scanner vibrato on the mono sum of the input and crossfades each channel towards the
 * result. Depth picks an interpolated table row once per block, while a phase accumulator makes a
 * triangle that sweeps the allpass coefficients and the delay on each frame. The scanned signal is
 * collected for the whole block first, then mixed in groups of four frames. Phase, filters and
 * delay line carry over between blocks.
 */
#include "Modules/Effects/RB7VibratoChorus/RB7VibratoChorusEffectDsp.h"

#include <cmath>

#include "SubRate/Fx/EffectSlotFader.h"

namespace Quorvane {

namespace {

constexpr double kGainSmoothing = 0.0020000000949949026;
constexpr double kWetSmoothing = 0.015533685684204102;
constexpr float kTriangleSmoothing = 0.01f;
constexpr float kDirectScale = 0.51435995f;
constexpr float kAllpassScale = 0.92f;

// The allpass coefficient increments and the delay of the scanner, per
// depth row; row 5 repeats row 4 so that depth 4 interpolates within.
struct ScannerRow {
    float a;
    float b;
    float delay;
};
// The largest delay is 60 samples, and interpolation reads one sample further, so the 64-sample
// line is just long enough. A larger delay here needs a longer line.
constexpr ScannerRow kScanner[6] = {{0.0f, 0.0f, 0.0f},      {-0.06f, -0.03f, 10.0f}, {-0.08f, -0.045f, 20.0f},
                                    {-0.12f, -0.09f, 38.0f}, {-0.16f, -0.15f, 60.0f}, {-0.16f, -0.15f, 60.0f}};

} // namespace

void RB7VibratoChorusEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const RB7VibratoChorusEffectAudioRateParams& params = GetParams(fader);
    const double scanGain = params.scanGain;
    const double dryGain = params.RB7VibratoChorusAudioRateParams::dryGain;
    const std::uint32_t rate = params.rate;

    // The row of the scanner table for this block's depth.
    const float depth = params.depth < 0.0f ? 0.0f : (params.depth > 4.0f ? 4.0f : params.depth);
    int k = static_cast<int>(depth);
    if (k > 4)
        k = 4;
    // Depth 2.5 gives k = 2 and f = 0.5, hence a = -0.10, b = -0.0675 and a delay of 29 samples.
    const float f = depth - static_cast<float>(k);
    const float rowA = kScanner[k].a + f * (kScanner[k + 1].a - kScanner[k].a);
    const float rowB = kScanner[k].b + f * (kScanner[k + 1].b - kScanner[k].b);
    const float rowDelay = kScanner[k].delay + f * (kScanner[k + 1].delay - kScanner[k].delay);

    float scanned[EffectSlotFader::kFrames];
    for (int n = 0; n < EffectSlotFader::kFrames; ++n) {
        const float in = (input[2 * n] + input[2 * n + 1]) * 0.5f;

        mSmoothedScan += (scanGain - mSmoothedScan) * kGainSmoothing;
        mSmoothedDry += (dryGain - mSmoothedDry) * kGainSmoothing;
        const auto scan = static_cast<float>(mSmoothedScan);
        const auto dry = static_cast<float>(mSmoothedDry);

        mPhase += rate;
        // The phase wraps at 2^32 and is read as signed, then scaled to -1..1. Its magnitude is
        // the triangle: phase 0 gives 0, a quarter turn 0.5, half a turn 1 and three quarters 0.5
        // again.
        const float tri = std::fabs(static_cast<float>(static_cast<std::int32_t>(mPhase)) * 4.6566129e-10f);
        // Rounds the triangle's corners; the result stays within 0..1, which bounds the delay
        // below.
        mSmoothedTriangle += (tri - mSmoothedTriangle) * kTriangleSmoothing;
        const float a = -0.76f + mSmoothedTriangle * rowA;
        const float b = -0.82f + mSmoothedTriangle * rowB;
        const float d = mSmoothedTriangle * rowDelay;

        // The scan gain feeds both filter paths, while the scanner's dry gain acts on the unscaled
        // input.
        const float x = scan * in;

        // The direct path: a high-pass, then a gentle low-pass.
        const float scaledInput = kDirectScale * x;
        const float h = scaledInput - mPreviousScaledInput + 0.54f * mDirectHighPass;
        mPreviousScaledInput = scaledInput;
        mDirectHighPass = h;
        mDirectLowPass += (h - mDirectLowPass) * 0.75f;

        // Four first-order allpass stages, two on a and two on b.
        const float y1 = mAllpass[0] + a * (x - mAllpass[1]);
        const float y2 = mAllpass[1] + a * (y1 - mAllpass[2]);
        const float y3 = mAllpass[2] + b * (y2 - mAllpass[3]);
        const float y4 = mAllpass[3] + b * (y3 - mAllpass[4]);
        // The history moves on only after all four stages have read it.
        mAllpass[0] = x;
        mAllpass[1] = y1;
        mAllpass[2] = y2;
        mAllpass[3] = y3;
        mAllpass[4] = y4;

        mAllpassLowPass += (y4 - mAllpassLowPass) * 0.14f;
        const float scaledAllpass = kAllpassScale * y4;
        const float g = scaledAllpass - mPreviousScaledAllpass + 0.84f * mAllpassHighPass;
        mPreviousScaledAllpass = scaledAllpass;
        mAllpassHighPass = g;

        // A delay of 0 reads the sample just stored.
        mLine[mWriteIndex & kLineMask] = g;
        // The whole part picks the sample and the fraction blends in the next older one: 12.25
        // gives three quarters of the sample 12 back and one quarter of the one 13 back.
        const auto i = static_cast<std::uint32_t>(d);
        const float e = d - static_cast<float>(i);
        // Unsigned wrap-around is harmless, since the line length is a power of two.
        const float near = mLine[(mWriteIndex - i) & kLineMask];
        const float far = mLine[(mWriteIndex - 1u - i) & kLineMask];
        const float r = near + e * (far - near);
        ++mWriteIndex;

        scanned[n] = dry * in + mDirectLowPass + 0.477f * r + 0.73f * mAllpassLowPass;
    }

    const double wetGain = params.wetGain;
    // The frame count must be a multiple of 4, or the inner loop would run past the scanned array.
    for (int group = 0; group < EffectSlotFader::kFrames; group += 4) {
        smoothedWetGain += (wetGain - smoothedWetGain) * kWetSmoothing;
        const auto wet = static_cast<float>(smoothedWetGain);
        for (int n = group; n < group + 4; ++n) {
            const float left = input[2 * n];
            const float right = input[2 * n + 1];
            // Wet 0 leaves the channel as it came; wet 1 replaces it with the mono scan.
            output[2 * n] = left + wet * (scanned[n] - left);
            output[2 * n + 1] = right + wet * (scanned[n] - right);
        }
    }
}

void RB7VibratoChorusEffectDsp::Reset(EffectSlotFader& fader)
{
    const RB7VibratoChorusEffectAudioRateParams& params = GetParams(fader);
    mSmoothedScan = params.scanGain;
    mSmoothedDry = params.RB7VibratoChorusAudioRateParams::dryGain;
}

} // namespace Quorvane
