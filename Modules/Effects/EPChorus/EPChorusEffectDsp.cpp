#include "Modules/Effects/EPChorus/EPChorusEffectDsp.h"

#include <cmath>

#include "SubRate/Fx/EffectSlotFader.h"

namespace Quorvane {

namespace {

constexpr float kB0 = 0.036744595f;
constexpr float kB1 = 0.07348967f;
constexpr float kA1 = 1.2109733f;
constexpr float kA2 = -0.44392061f;
constexpr float kSweepPole = 0.99738526f;
constexpr float kReadScale = 0.99608827f;
constexpr float kBlockerPole = 0.99217665f;
constexpr double kGainCoefficient = 1.0 / 256.0;

// Gain 2 at small levels, reaching ±1 at |h| = 1 and held there.
inline float Saturate(float h)
{
    if (h > 1.0f)
        return 1.0f;
    if (h < -1.0f)
        return -1.0f;
    return h * (2.0f - std::fabs(h));
}

} // namespace

void EPChorusEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const EPChorusAudioRateParams& params = GetParams(fader);
    const auto increment = static_cast<std::uint32_t>(params.increment);
    const float depth = params.depth;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;
    float* const line = mLine;

    for (int n = 0; n < EffectSlotFader::kFrames; ++n) {
        const float left = input[2 * n];
        const float right = input[2 * n + 1];
        const float x = (left + right) * 0.5f;
        const float y = kB0 * x + kB1 * mX1 + kB0 * mX2 + kA1 * mY1 + kA2 * mY2;
        mX2 = mX1;
        mX1 = x;
        mY2 = mY1;
        mY1 = y;

        mPhase += increment;
        const float tri = std::fabs(static_cast<float>(static_cast<std::int32_t>(mPhase)) * 4.6566129e-10f);
        const float target = depth * tri - 0.5f;
        mSweep = target + kSweepPole * (mSweep - target);

        line[mCounter & kLineMask] = y;
        const float d = 263.0f + 129.0f * mSweep;
        const auto i = static_cast<std::uint32_t>(d);
        const float f = d - static_cast<float>(i);
        float r = 0.0f;
        if (mFilled || mCounter >= i + 1) {
            const float a = line[(mCounter - i) & kLineMask];
            const float b = line[(mCounter - i - 1) & kLineMask];
            r = (a + f * (b - a)) * kReadScale;
        }
        ++mCounter;
        if (mCounter > kLineMask)
            mFilled = true;

        const float h = kBlockerPole * mBlocked + r - mPreviousRead;
        mPreviousRead = r;
        mBlocked = h;
        const float g = Saturate(h);

        smoothedWetGain += (wetGain - smoothedWetGain) * kGainCoefficient;
        smoothedDryGain += (dryGain - smoothedDryGain) * kGainCoefficient;
        const auto wet = static_cast<float>(smoothedWetGain);
        const auto dry = static_cast<float>(smoothedDryGain);
        output[2 * n] = left * dry + g * wet;
        output[2 * n + 1] = right * dry + g * wet;
    }
}

void EPChorusEffectDsp::Reset(EffectSlotFader& fader)
{
    mPhase = 0;
    mSweep = 0.0f;
    mLine = reinterpret_cast<float*>(fader.GetDelayMemory());
}

} // namespace Quorvane
