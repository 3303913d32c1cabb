/*
 * Turns a stereo input into a chorus or flanger sound by way of one mono delay line. Reset has to
 * run before Process, since it fetches the memory that Process writes on every frame. Within a
 * frame the input is coloured and clipped, the swept read point is found and the line is read;
 * only then is the new sample written, because it contains feedback from that read. Filter and LFO
 * state carries over between blocks in the members.
 */
#include "Modules/Effects/BlackChorus/BlackChorusEffectDsp.h"

#include "Engine/Context/Float4.h"

namespace Quorvane {

namespace {

constexpr double kSmoothing = 1.0 / 256.0;
constexpr double kBiasTarget = -0.153;
// The bias creeps from 0 to -0.153 with a time constant of about 75600 samples, some 1.6 s at 48
// kHz, so it never enters as a step.
constexpr double kBiasPole = 0.99998677;
constexpr float kPhaseScale = 4.65661287e-10f;  // 2^-31
constexpr float kSweepPole = 0.99986899f;
constexpr float kClipperGain = 0.99868917f;
constexpr float kDcBlockerPole = 0.99737847f;

} // namespace

float BlackChorusEffectDsp::SoftClip(float v)
{
    const float magnitude = v < 0.0f ? -v : v;
    const float sign = v < 0.0f ? -1.0f : 1.0f;
    float y = sign;
    if (magnitude < 0.6f) {
        y = v;
    } else if (magnitude <= 1.0f) {
        // For v = 0.8, t is 0.4 and u is 0.32, giving 0.92 before the output gain. The parabola
        // reaches 1 at a magnitude of about 0.876, and from there the test on u holds the result
        // at full scale.
        const float t = 2.0f * (magnitude - 0.6f);
        const float u = t - t * t / 2.0f;
        y = u <= 0.39999998f ? sign * (0.6f + u) : sign;
    }
    return y * kClipperGain;
}

void BlackChorusEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const BlackChorusAudioRateParams& params = GetParams(fader);
    const double trimGain = params.trimGain;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;
    const auto increment = static_cast<std::uint32_t>(params.increment);
    const float width = params.width;
    const float lineSend = params.lineSend;
    const float direct = params.direct;
    const float feedback = params.feedback;
    // The delayed part's sign on the right channel.
    const Float4 delayedSign(1.0f, params.stereo != 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
    float* const line = mDelayMemory;

    Float4 pre1 = Float4::Load(mDeEmphasis);
    Float4 pre2 = Float4::Load(mDeEmphasis + 4);
    // Lanes 2 and 3 hold the past outputs, so they must be taken out before pre1 and pre2 are
    // rebuilt with those lanes zeroed.
    Float4 out1(pre1.GetLane(2), pre1.GetLane(3), 0.0f, 0.0f);
    Float4 out2(pre2.GetLane(2), pre2.GetLane(3), 0.0f, 0.0f);
    pre1 = Float4(pre1.GetLane(0), pre1.GetLane(1), 0.0f, 0.0f);
    pre2 = Float4(pre2.GetLane(0), pre2.GetLane(1), 0.0f, 0.0f);
    // This filter is the inverse of the emphasis in the loop: 0.35061693 is 1 / 2.8521152, and the
    // other coefficients are the emphasis ones divided by 2.8521152. Changing one filter means
    // recomputing the other.
    const Float4 d0(0.35061693f);
    const Float4 d1(-0.32288313f);
    const Float4 d2(0.10600853f);
    const Float4 e1(0.32288265f);
    const Float4 e2(0.54337406f);

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float inLeft = input[2 * frame];
        const float inRight = input[2 * frame + 1];

        mSmoothedTrim += (trimGain - mSmoothedTrim) * kSmoothing;
        mBias = kBiasPole * (mBias + 0.153) + kBiasTarget;
        const float x = (inLeft + inRight) * static_cast<float>(mSmoothedTrim);

        // Emphasis; its state keeps the signal without the bias.
        const float w = 2.8521152f * x - 0.9208999f * mEmphasis[0] - 1.5497665f * mEmphasis[2] +
                        0.9208994f * mEmphasis[1] - 0.3023491f * mEmphasis[3];
        mEmphasis[2] = mEmphasis[0];
        mEmphasis[3] = mEmphasis[1];
        mEmphasis[0] = x;
        mEmphasis[1] = w;

        // With the bias settled, w passes unbent only between about -0.447 and 0.753, so the two
        // half-waves clip differently. The DC blocker on the next line then removes the offset.
        const float y = SoftClip(w + static_cast<float>(mBias));
        const float h = kDcBlockerPole * mDcBlockerOutput + y - mClipperOutput;
        mClipperOutput = y;
        mDcBlockerOutput = h;

        mPhase += increment;
        // Read as signed, the wrapping phase runs from -1 to 1, and its magnitude is one triangle
        // per cycle: phase 0x40000000 gives 0.5, half of the width.
        const float p = static_cast<float>(static_cast<std::int32_t>(mPhase)) * kPhaseScale;
        const float target = width * (p < 0.0f ? -p : p);
        mSweep = target + kSweepPole * (mSweep - target);

        const float d = 130.0f + 480.0f * mSweep;
        const auto whole = static_cast<std::uint32_t>(d);
        const float fraction = d - static_cast<float>(whole);
        float r = 0.0f;
        // Both neighbours must have been written: with whole = 130 the first audible read comes at
        // counter 131, from positions 1 and 0.
        if (mFilled || mWriteCounter >= whole + 1u) {
            const float a = line[(mWriteCounter - whole) & kLineMask];
            const float b = line[(mWriteCounter - whole - 1u) & kLineMask];
            r = a + fraction * (b - a);
        }
        const float delayed = r * (1.0f + 0.13f * mSweep);

        const Float4 pre = Float4(direct * h) + Float4(delayed) * delayedSign;
        const float preLeft = direct * h + delayed;

        // Feedback comes from the left mix, whose delayed part is never inverted, so the line's
        // content does not depend on the output mode.
        const float u = lineSend * h + feedback * preLeft;
        const float v = 0.22019434f * u + 0.44038916f * mAntiAlias[0] + 0.22019434f * mAntiAlias[2] +
                        0.30756617f * mAntiAlias[1] - 0.18834543f * mAntiAlias[3];
        mAntiAlias[2] = mAntiAlias[0];
        mAntiAlias[3] = mAntiAlias[1];
        mAntiAlias[0] = u;
        mAntiAlias[1] = v;
        line[mWriteCounter & kLineMask] = v;
        ++mWriteCounter;
        // The flag stays set once 1024 samples are written, so reads remain valid when the 32-bit
        // counter wraps to 0.
        if (mWriteCounter > kLineMask)
            mFilled = true;

        const Float4 out = d0 * pre + d1 * pre1 + d2 * pre2 + e1 * out1 + e2 * out2;
        pre2 = pre1;
        pre1 = pre;
        out2 = out1;
        out1 = out;

        smoothedWetGain += (wetGain - smoothedWetGain) * kSmoothing;
        smoothedDryGain += (dryGain - smoothedDryGain) * kSmoothing;
        const Float4 mixed = Float4(inLeft, inRight, 0.0f, 0.0f) * Float4(static_cast<float>(smoothedDryGain)) +
                             out * Float4(static_cast<float>(smoothedWetGain));
        output[2 * frame] = mixed.GetLane(0);
        output[2 * frame + 1] = mixed.GetLane(1);
    }

    const float state[8] = {pre1.GetLane(0), pre1.GetLane(1), out1.GetLane(0), out1.GetLane(1),
                            pre2.GetLane(0), pre2.GetLane(1), out2.GetLane(0), out2.GetLane(1)};
    for (int i = 0; i < 8; ++i)
        mDeEmphasis[i] = state[i];
}

void BlackChorusEffectDsp::Reset(EffectSlotFader& fader)
{
    mSmoothedTrim = GetParams(fader).trimGain;
    mDelayMemory = reinterpret_cast<float*>(fader.GetDelayMemory());
}

} // namespace Quorvane
