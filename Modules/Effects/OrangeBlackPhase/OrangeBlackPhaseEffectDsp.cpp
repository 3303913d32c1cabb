/*
 * Renders one block of the phaser. Parameters and state are copied into locals, each frame
 * advances the oscillator, smooths the sweep, runs the four stages and mixes, and the state is
 * written back after the loop so the next block continues where this one stopped.
 */
#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseEffectDsp.h"

namespace Quorvane {

namespace {

constexpr float kPhaseScale = 4.65661287e-10f;  // 2^-31
// One-pole smoother of the sweep position, about 37 ms.
constexpr float kSweepSmoothing = 0.000560283661f;
constexpr float kWetScale = 0.707916260f;
constexpr double kGainSmoothing = 1.0 / 256.0;

} // namespace

void OrangeBlackPhaseEffectDsp::ProcessWithSweepConstants(EffectSlotFader& fader, const float* input, float* output,
                                                          float a, float b)
{
    const OrangeBlackPhaseAudioRateParams& params = GetParams(fader);
    const std::uint32_t increment = static_cast<std::uint32_t>(params.phaseIncrement);
    const float depthComplement = params.depthComplement;
    const float manualSquared = params.manualSquared;
    const float feedback = params.feedback;
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;

    std::uint32_t phase = static_cast<std::uint32_t>(mPhase);
    float sweep = mSweep;
    float x1 = mPreviousInput;
    float s1 = mStage1;
    float s2 = mStage2;
    float s3 = mStage3;
    float s4 = mStage4;
    double wet = smoothedWetGain;
    double dry = smoothedDryGain;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float left = input[2 * frame];
        const float right = input[2 * frame + 1];

        // Unsigned, so passing the end of the cycle wraps cleanly; the signed reading below then
        // gives u from -1 to 1.
        phase += increment;
        const float u = static_cast<float>(static_cast<std::int32_t>(phase)) * kPhaseScale;
        const float magnitude = u < 0.0f ? -u : u;
        const float twiceSquare = 2.0f * u * u;
        // Below |u| = 0.707 the curve is 2|u|³, above it |u|, and the two meet there: 0.5 gives
        // 0.25, 0.8 gives 0.8.
        const float v = twiceSquare > 1.0f ? magnitude : twiceSquare * magnitude;

        // A complement of 0 follows the oscillator fully; 1 holds the squared manual position.
        const float target = v + depthComplement * (manualSquared - v);
        sweep = sweep + kSweepSmoothing * (target - sweep);
        const float g = b * sweep - a;

        // s2 is still last frame's output, so the feedback loop has a one-frame delay.
        const float x = 0.5f * (left + right) + feedback * s2;
        const float y1 = g * x + x1 - g * s1;
        const float y2 = g * y1 + s1 - g * s2;
        const float y3 = g * y2 + s2 - g * s3;
        const float y4 = g * y3 + s3 - g * s4;
        // The states move on only after this line, so s4 here is last frame's fourth-stage output.
        const float w = kWetScale * (x + s4);
        x1 = x;
        s1 = y1;
        s2 = y2;
        s3 = y3;
        s4 = y4;

        wet = wet + (wetTarget - wet) * kGainSmoothing;
        dry = dry + (dryTarget - dry) * kGainSmoothing;
        const float wetGain = static_cast<float>(wet);
        const float dryGain = static_cast<float>(dry);
        output[2 * frame] = dryGain * left + wetGain * w;
        output[2 * frame + 1] = dryGain * right + wetGain * w;
    }

    mPhase = static_cast<std::int32_t>(phase);
    mSweep = sweep;
    mPreviousInput = x1;
    mStage1 = s1;
    mStage2 = s2;
    mStage3 = s3;
    mStage4 = s4;
    smoothedWetGain = wet;
    smoothedDryGain = dry;
}

} // namespace Quorvane
