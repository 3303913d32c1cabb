/*
 * Runs a three-tap chorus over a mono ring of 512 samples. Each frame writes the scaled input
 * first, advances both LFO phases, sums three interpolated reads and mixes the limited sum with
 * the dry input under smoothed gains. Reset must have supplied the line before the first Process,
 * since the pointer starts null.
 */
#include "Modules/Effects/DravnikEnsemble/DravnikEnsembleEffectDsp.h"

#include <algorithm>
#include <cmath>

namespace Quorvane {

namespace {

constexpr double kTwoPowMinus31 = 1.0 / 2147483648.0;

// The parabolic sine of a phase: 0.5 + 2p(|p| - 1), 0 .. 1.
float Parabolic(std::uint32_t phase)
{
    // Read as signed, the phase gives p from -1 to just under 1: p = 0 yields 0.5, p = 0.5 yields
    // 0 and p = -0.5 yields 1. The result is never negative, which the unsigned cast of the delay
    // relies on.
    const double p = static_cast<double>(static_cast<std::int32_t>(phase)) * kTwoPowMinus31;
    return static_cast<float>(0.5 + 2.0 * p * (std::fabs(p) - 1.0));
}

} // namespace

void DravnikEnsembleEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const DravnikEnsembleAudioRateParams& params = GetParams(fader);
    const double depth = params.depth;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;
    float* const line = mLine;

    for (int k = 0; k < EffectSlotFader::kFrames; ++k) {
        const float left = input[2 * k];
        const float right = input[2 * k + 1];
        const std::uint32_t counter = mWriteCounter;
        line[counter & kLineMask] = (left + right) * kInputScale;

        mFastPhase += kFastIncrement;
        mSlowPhase += kSlowIncrement;

        float sum = 0.0f;
        for (std::uint32_t voice = 0; voice < 3; ++voice) {
            // This runs once per voice, so three steps a frame; moved out of the voice loop, depth
            // changes would glide about three times slower.
            mSmoothedDepth += (depth - mSmoothedDepth) * kDepthSmoothing;
            const std::uint32_t offset = voice * kVoiceOffset;
            const float modulation =
                Parabolic(mSlowPhase + offset) + kFastShare * Parabolic(mFastPhase + offset);
            // At a depth of 307.2 the longest delay is 1.083333 × 307.2, about 332.8 samples,
            // which leaves room in the line for the one older sample the interpolation needs.
            const float delay = modulation * static_cast<float>(mSmoothedDepth);
            const auto whole = static_cast<std::uint32_t>(delay);
            const float fraction = delay - static_cast<float>(whole);
            const float a = line[(counter - whole) & kLineMask];
            const float b = line[(counter - whole - 1) & kLineMask];
            // A read older than the first written sample adds nothing
            // (selected, so that whatever the memory held stays out).
            if (mFilled != 0 || counter >= whole + 1)
                sum += a + fraction * (b - a);
        }
        // Full-scale inputs are stored as 2/3, so three taps in agreement add up to 2 and need the
        // limit.
        const float wet = std::clamp(sum, -1.0f, 1.0f);

        mWriteCounter = counter + 1;
        if (mWriteCounter > kLineMask)
            mFilled = 1;

        smoothedWetGain += (wetGain - smoothedWetGain) * (1.0 / 256.0);
        smoothedDryGain += (dryGain - smoothedDryGain) * (1.0 / 256.0);
        const float dry = static_cast<float>(smoothedDryGain);
        const float wetShare = static_cast<float>(smoothedWetGain);
        output[2 * k] = left * dry + wet * wetShare;
        output[2 * k + 1] = right * dry + wet * wetShare;
    }
}

void DravnikEnsembleEffectDsp::Reset(EffectSlotFader& fader)
{
    mLine = reinterpret_cast<float*>(fader.GetDelayMemory());
}

} // namespace Quorvane
