/*
 * Moves one read point of a saturating mono line with a smoothed triangle and adds the result
 * equally to both channels. LowPass and WriteAndRead each keep a history that advances by one
 * sample per call, so both must run exactly once a frame. Reset has to hand over the memory before
 * the first Process.
 */
#include "Modules/Effects/EPChorus/EPChorusEffectDsp.h"

#include <cmath>

#include "SubRate/Fx/EffectSlotFader.h"

namespace Quorvane {

namespace {

constexpr SaturatingChorusLine::Filter kFilter{0.036744595f, 0.07348967f, 1.2109733f, -0.44392061f};
constexpr float kSweepPole = 0.99738526f;
constexpr double kGainCoefficient = 1.0 / 256.0;

} // namespace

void EPChorusEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const EPChorusAudioRateParams& params = GetParams(fader);
    const auto increment = static_cast<std::uint32_t>(params.increment);
    const float depth = params.depth;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;

    for (int n = 0; n < EffectSlotFader::kFrames; ++n) {
        const float left = input[2 * n];
        const float right = input[2 * n + 1];
        const float y = mLine.LowPass(left, right, kFilter);

        mPhase += increment;
        // The signed phase times 2^-31, made positive, rises from 0 to 1 and falls back once per
        // turn.
        const float tri = std::fabs(static_cast<float>(static_cast<std::int32_t>(mPhase)) * 4.6566129e-10f);
        const float target = depth * tri - 0.5f;
        mSweep = target + kSweepPole * (mSweep - target);

        // With a depth of 0 to 1 the sweep stays within ±0.5, so the read lies 198.5 to 327.5
        // samples back, inside the 512; at depth 0 it settles at 198.5.
        const float g = mLine.WriteAndRead(y, 263.0f + 129.0f * mSweep);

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
    mLine.SetMemory(reinterpret_cast<float*>(fader.GetDelayMemory()));
}

} // namespace Quorvane
