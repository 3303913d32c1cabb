/*
 * Runs the phaser on one block of interleaved stereo frames. Process first writes a sweep signal
 * for the whole block, from the step LFO, the triggered envelope or the smoothed modulation value,
 * and then runs a per-frame loop that turns it into the coefficient of four all-pass stages with
 * feedback. The sources that are not in use are set back to zero, except for the LFO state. Filter
 * and smoothing state is copied to locals before the loop and written back after it, so a new
 * state value needs both steps.
 */
#include "Modules/Effects/Phaser/PhaserEffectDsp.h"

#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

constexpr int kFrames = EffectSlotFader::kFrames;
// After 256 frames about 37 percent of the gap to the target is left.
constexpr double kBaseSmoothing = 1.0 / 256.0;
// About 4100 frames for 1/e of the gap.
constexpr double kRangeSmoothing = 0.00024416021187789740;
constexpr double kGainSmoothing = 1.0 / 256.0;
constexpr double kModulationSmoothing = 1.0 / 256.0;
// The envelope output keeps 1023/1024 of its gap to the level per frame.
constexpr double kEnvelopeKeep = 0.9990234375;
constexpr float kInputLimit = 10000.0f;

} // namespace

float PhaserEffectDsp::StepEnvelope(bool trigger, float attackIncrement, float decayCoefficient)
{
    float level;
    if (trigger) {
        mRamp = mRamp + attackIncrement;
        float rise;
        if (mRamp > 1.0f) {
            mRamp = 1.0f;
            rise = 0.0f;
        } else {
            // At exactly 1 the rise already counts as 0, which hands the level over to the decay.
            // The ramp then stays at 1, so a held trigger does not start a second attack.
            rise = mRamp < 1.0f ? mRamp : 0.0f;
        }
        // The first triggered frame restarts the level from 0 even if an earlier decay is still
        // sounding; the smoothed output below turns that drop into a glide.
        if (mGate == 0) {
            mGate = 1;
            level = 0.0f;
        } else {
            const float decayed = decayCoefficient * mLevel;
            level = decayed > rise ? decayed : rise;
        }
    } else {
        // Releasing the trigger rewinds the ramp and closes the gate, while the level goes on
        // decaying from where it is.
        mRamp = 0.0f;
        mGate = 0;
        const float decayed = decayCoefficient * mLevel;
        level = decayed > 0.0f ? decayed : 0.0f;
    }
    mLevel = level;
    mEnvelopeOutput = level + (mEnvelopeOutput - level) * kEnvelopeKeep;
    return static_cast<float>(mEnvelopeOutput);
}

void PhaserEffectDsp::ClearEnvelope()
{
    mGate = 0;
    mRamp = 0.0f;
    mLevel = 0.0f;
    mEnvelopeOutput = 0.0;
}

void PhaserEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const PhaserAudioRateParams& params = GetParams(fader);

    // The sweep signal, one (left, right) pair per frame.
    float sweep[2 * kFrames];
    if (params.sweepMode == PhaserAudioRateParams::kModeLfo) {
        StereoStepLfoGenerator::Generate(mLfo, GetEffectLfoAudioContext(fader), params.lfo, sweep, true);
        // Clearing in each block of another mode means that a change to the envelope starts with a
        // closed gate, so a trigger already held begins a full attack.
        ClearEnvelope();
        mModulationSmoothed = 0.0;
    } else if (params.sweepMode == PhaserAudioRateParams::kModeEnvelope) {
        const bool trigger = params.trigger != 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            // Doubled because the block's range is bottom − top, half the distance between the two
            // coefficients.
            const float e = 2.0f * StepEnvelope(trigger, params.attackIncrement, params.decayCoefficient);
            sweep[2 * frame] = e;
            sweep[2 * frame + 1] = e;
        }
        mModulationSmoothed = 0.0;
    } else {
        const double target = params.sweepValue;
        double s = mModulationSmoothed;
        for (int frame = 0; frame < kFrames; ++frame) {
            s = s + (target - s) * kModulationSmoothing;
            const float value = static_cast<float>(s);
            sweep[2 * frame] = value;
            sweep[2 * frame + 1] = value;
        }
        mModulationSmoothed = s;
        ClearEnvelope();
    }

    const Float4 resonance(params.resonance);
    const Float4 damping(params.highDamping);
    const Float4 inputHigh(kInputLimit);
    const Float4 inputLow(-kInputLimit);
    const Float4 one(1.0f);
    const Float4 minusOne(-1.0f);
    const double baseTargetLeft = params.sweepBase[0];
    const double baseTargetRight = params.sweepBase[1];
    const double rangeTargetLeft = params.sweepRange[0];
    const double rangeTargetRight = params.sweepRange[1];
    const double wetTarget = params.wetGain;
    const double dryTarget = params.dryGain;

    // The smoothing runs in double: in float the small range steps would round away near a value
    // of 0.5 .. 1 and stop about 0.0001 short of the target.
    double baseLeft = mBase[0];
    double baseRight = mBase[1];
    double rangeLeft = mRange[0];
    double rangeRight = mRange[1];
    double wet = smoothedWetGain;
    double dry = smoothedDryGain;
    Float4 fb = mFeedback;
    Float4 x1 = mPreviousInput;
    Float4 s1 = mStage1;
    Float4 s2 = mStage2;
    Float4 s3 = mStage3;
    Float4 s4 = mStage4;

    for (int frame = 0; frame < kFrames; ++frame) {
        baseLeft = baseLeft + (baseTargetLeft - baseLeft) * kBaseSmoothing;
        baseRight = baseRight + (baseTargetRight - baseRight) * kBaseSmoothing;
        rangeLeft = rangeLeft + kRangeSmoothing * (rangeTargetLeft - rangeLeft);
        rangeRight = rangeRight + kRangeSmoothing * (rangeTargetRight - rangeRight);
        const Float4 base(static_cast<float>(baseLeft), static_cast<float>(baseRight), 0.0f, 0.0f);
        const Float4 range(static_cast<float>(rangeLeft), static_cast<float>(rangeRight), 0.0f, 0.0f);
        const Float4 in(input[2 * frame], input[2 * frame + 1], 0.0f, 0.0f);
        const Float4 m(sweep[2 * frame], sweep[2 * frame + 1], 0.0f, 0.0f);

        // Stage 4 still holds the previous frame's output here, so the feedback loop has the delay
        // it needs. Damping 0 passes it on unchanged; values near 1 let it follow slowly.
        fb = s4 + damping * (fb - s4);
        const Float4 x = Min(Max(in + resonance * fb, inputLow), inputHigh);
        const Float4 g = Min(Max(base - range * m, minusOne), one);
        // Kept before s4 is overwritten: the wet signal is the fourth stage's output of one frame
        // earlier.
        const Float4 previousStage4 = s4;
        // Each stage is previous input + g × (previous output − input), and a stage's previous
        // input is the old output of the stage before. The s values may therefore change only
        // after y4 is done. From rest, an input of 1 with g = 0.5 gives −0.5, 0.25, −0.125,
        // 0.0625.
        const Float4 y1 = x1 + g * (s1 - x);
        const Float4 y2 = s1 + g * (s2 - y1);
        const Float4 y3 = s2 + g * (s3 - y2);
        const Float4 y4 = s3 + g * (s4 - y3);
        x1 = x;
        s1 = y1;
        s2 = y2;
        s3 = y3;
        s4 = y4;

        wet = wet + (wetTarget - wet) * kGainSmoothing;
        dry = dry + (dryTarget - dry) * kGainSmoothing;
        // The dry part uses the input without feedback and limit. Both samples of a frame are read
        // before either output is written, so input and output may be the same buffer.
        const Float4 out = Float4(static_cast<float>(dry)) * in + Float4(static_cast<float>(wet)) * previousStage4;
        output[2 * frame] = out.GetLane(0);
        output[2 * frame + 1] = out.GetLane(1);
    }

    mBase[0] = baseLeft;
    mBase[1] = baseRight;
    mRange[0] = rangeLeft;
    mRange[1] = rangeRight;
    smoothedWetGain = wet;
    smoothedDryGain = dry;
    mFeedback = fb;
    mPreviousInput = x1;
    mStage1 = s1;
    mStage2 = s2;
    mStage3 = s3;
    mStage4 = s4;
}

void PhaserEffectDsp::Reset(EffectSlotFader& fader)
{
    const PhaserAudioRateParams& params = GetParams(fader);
    // Without this jump the coefficient would glide in from older values, or from 0 after
    // construction. The block's parameters must be computed before.
    for (int channel = 0; channel < 2; ++channel) {
        mBase[channel] = params.sweepBase[channel];
        mRange[channel] = params.sweepRange[channel];
    }
}

} // namespace Quorvane
