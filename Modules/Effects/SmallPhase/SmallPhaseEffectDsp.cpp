/*
 * Runs the phaser over one block, frame by frame, in mono between a stereo dry path. Each frame
 * first forms the feedback from the previous frame's stage outputs, then moves the sweep, runs the
 * four stages and the post filter, and mixes. State is copied from the members into locals before
 * the loop and written back after it, so both lists must stay complete.
 */
#include "Modules/Effects/SmallPhase/SmallPhaseEffectDsp.h"

#include "Modules/Effects/SmallPhase/SmallPhaseColorTable.h"

namespace Quorvane {

namespace {

constexpr float kPhaseScale = 4.65661287e-10f;  // 2^-31
constexpr float kHighPassKeep = 0.969665527f;
constexpr float kSecondPairOffset = 0.0199890006f;
constexpr float kDirectWetScale = 0.707916021f;
constexpr double kGainSmoothing = 1.0 / 256.0;

} // namespace

void SmallPhaseEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const SmallPhaseAudioRateParams& params = GetParams(fader);
    const SmallPhaseColorTable& table = SmallPhaseColorTable::Get(params.color);
    const std::uint32_t increment = static_cast<std::uint32_t>(params.phaseIncrement);
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;

    // Held unsigned so that the wrap at the end of a cycle is defined.
    std::uint32_t phase = static_cast<std::uint32_t>(mPhase);
    float z = mHighPassInput;
    float hp = mHighPass;
    float x1 = mPreviousInput;
    float s1 = mStage1;
    float s2 = mStage2;
    float s3 = mStage3;
    float s4 = mStage4;
    float postInput = mPostInput;
    float postOutput = mPostOutput;
    double wet = smoothedWetGain;
    double dry = smoothedDryGain;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float left = input[2 * frame];
        const float right = input[2 * frame + 1];

        // Must run before the stages: s4 is still the last frame's output and z the one before.
        // Their difference removes any constant part from the feedback.
        hp = kHighPassKeep * hp + s4 - z;
        z = s4;

        phase += increment;
        const float u = static_cast<float>(static_cast<std::int32_t>(phase)) * kPhaseScale;
        // The square makes a parabola from 1 down to 0 and back. With "Color" off, a runs from
        // -0.844 at q = 1 to -0.984 at q = 0.
        const float q = u * u;
        const float a = table.c1 * q - table.c0;
        const float b = a - table.c2 * q + kSecondPairOffset;

        const float x = 0.5f * (left + right) + table.c3 * hp + table.c4 * s2;
        // First-order all-pass. The old s1 is both this stage's previous output and the next
        // stage's previous input, so the states may only be overwritten after y4 is known.
        const float y1 = a * x + x1 - a * s1;
        const float y2 = a * y1 + s1 - a * s2;
        const float y3 = b * y2 + s2 - b * s3;
        const float y4 = b * y3 + s3 - b * s4;
        x1 = x;
        s1 = y1;
        s2 = y2;
        s3 = y3;
        s4 = y4;

        const float w = kDirectWetScale * x + table.c5 * y4;
        const float o = table.c6 * w + table.c7 * postInput + table.c8 * postOutput;
        postInput = w;
        postOutput = o;

        wet = wet + (wetTarget - wet) * kGainSmoothing;
        dry = dry + (dryTarget - dry) * kGainSmoothing;
        const float wetGain = static_cast<float>(wet);
        const float dryGain = static_cast<float>(dry);
        // The wet signal is the same on both sides; only the dry part keeps the stereo image.
        output[2 * frame] = dryGain * left + wetGain * o;
        output[2 * frame + 1] = dryGain * right + wetGain * o;
    }

    mPhase = static_cast<std::int32_t>(phase);
    mHighPassInput = z;
    mHighPass = hp;
    mPreviousInput = x1;
    mStage1 = s1;
    mStage2 = s2;
    mStage3 = s3;
    mStage4 = s4;
    mPostInput = postInput;
    mPostOutput = postOutput;
    smoothedWetGain = wet;
    smoothedDryGain = dry;
}

} // namespace Quorvane
