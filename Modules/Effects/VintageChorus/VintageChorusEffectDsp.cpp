#include "Modules/Effects/VintageChorus/VintageChorusEffectDsp.h"

#include <cmath>

#include "SubRate/Fx/EffectSlotFader.h"

namespace Quorvane {

namespace {

constexpr float kB0 = 0.039617062f;
constexpr float kB1 = 0.0792346f;
constexpr float kA1 = 1.1768942f;
constexpr float kA2 = -0.42805195f;
constexpr float kGlide = 0.00061047077f;
constexpr float kReadScale = 0.99608827f;
constexpr float kBlockerPole = 0.99217665f;
constexpr double kGainCoefficient = 1.0 / 256.0;

inline float Triangle(std::uint32_t phase)
{
    return std::fabs(static_cast<float>(static_cast<std::int32_t>(phase)) * 4.6566129e-10f);
}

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

void VintageChorusEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const VintageChorusAudioRateParams& params = GetParams(fader);
    const auto increment = static_cast<std::uint32_t>(params.increment);
    const float inverseDepth = params.inverseDepth;
    const float manual = params.manualPosition;
    const bool stereo = params.outputMode != 0;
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
        const float tri = Triangle(mPhase);
        const float target = tri + inverseDepth * (manual - tri);
        mPosition += (target - mPosition) * kGlide;

        line[mCounter & kLineMask] = y;
        const float d = 77.0f + 192.0f * mPosition;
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
        // Stereo: the left channel takes its own input in place of the
        // chorus signal.
        const float leftWet = stereo ? left : g;
        output[2 * n] = left * dry + leftWet * wet;
        output[2 * n + 1] = right * dry + g * wet;
    }
}

void VintageChorusEffectDsp::Reset(EffectSlotFader& fader)
{
    const VintageChorusAudioRateParams& params = GetParams(fader);
    const float tri = Triangle(mPhase);
    mPosition = tri + params.inverseDepth * (params.manualPosition - tri);
    mLine = reinterpret_cast<float*>(fader.GetDelayMemory());
}

} // namespace Quorvane
