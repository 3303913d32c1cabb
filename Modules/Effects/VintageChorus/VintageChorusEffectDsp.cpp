/*
 * Low-passes the stereo input to one signal, writes it to a delay line and reads it back at a
 * moving point, then mixes it with the dry channels. The read point follows a triangle LFO blended
 * with the manual position and glides, so parameter changes do not make it jump. Reset must supply
 * the line's memory before Process runs.
 */
#include "Modules/Effects/VintageChorus/VintageChorusEffectDsp.h"

#include <cmath>

#include "SubRate/Fx/EffectSlotFader.h"

namespace Quorvane {

namespace {

constexpr SaturatingChorusLine::Filter kFilter{0.039617062f, 0.0792346f, 1.1768942f, -0.42805195f};
constexpr float kGlide = 0.00061047077f;
constexpr double kGainCoefficient = 1.0 / 256.0;

// Reading the phase as signed and scaling by 2^-31 gives -1..1, and the absolute value folds that
// into a triangle: phase 0 gives 0, 0x40000000 gives 0.5 and 0x80000000 gives 1.
inline float Triangle(std::uint32_t phase)
{
    return std::fabs(static_cast<float>(static_cast<std::int32_t>(phase)) * 4.6566129e-10f);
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

    for (int n = 0; n < EffectSlotFader::kFrames; ++n) {
        const float left = input[2 * n];
        const float right = input[2 * n + 1];
        const float y = mLine.LowPass(left, right, kFilter);

        // Unsigned overflow wraps the phase, which closes the LFO's circle without a test.
        mPhase += increment;
        const float tri = Triangle(mPhase);
        // An inverse depth of 1 holds the target at the manual position, and 0 follows the full
        // triangle. With 0.42 and manual 1, the target swings between 0.42 and 1.
        const float target = tri + inverseDepth * (manual - tri);
        mPosition += (target - mPosition) * kGlide;

        // Positions 0..1 read 77 to 269 samples back, inside the 512-word line.
        const float g = mLine.WriteAndRead(y, 77.0f + 192.0f * mPosition);

        // Each frame closes 1/256 of the remaining gap, so a new block's gains fade in instead of
        // stepping.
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
    // This must stay the same formula as the target in Process, or the first frames after a reset
    // would glide audibly to a different point.
    mPosition = tri + params.inverseDepth * (params.manualPosition - tri);
    mLine.SetMemory(reinterpret_cast<float*>(fader.GetDelayMemory()));
}

} // namespace Quorvane
