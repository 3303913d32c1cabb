/*
 * Renders one block of stereo chorus: the input is split into two bands, the high band runs
 * through a modulated and damped delay line, and both bands are summed with the delayed signal.
 * Reset has to run before the first Process, because it supplies the delay memory. Process works
 * on local copies of the vector state and writes them back after the last frame, while the
 * smoothed gains and the write counter are updated in place. Within a frame the line is written
 * before it is read, and the chorus sample reaches the line input one frame later.
 */
#include "Modules/Effects/HarmonicChorus/HarmonicChorusEffectDsp.h"

#include "Engine/Context/Float4.h"
#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

// Share of the remaining distance a smoothed value covers per frame: about 63 % of a step is done
// after 256 frames.
constexpr double kSmoothing = 1.0 / 256.0;

} // namespace

void HarmonicChorusEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const HarmonicChorusAudioRateParams& params = GetParams(fader);
    // The clock gets the phase kept from the last block and returns the one to start from, with
    // the step per frame.
    const LfoClockState clock = GetCommonFxLfoSyncState(mPhase, GetEffectLfoAudioContext(fader), params.lfo.clock);
    std::uint32_t phase = clock.phase;
    const auto increment = static_cast<std::uint32_t>(clock.increment);

    const float c = params.splitCoefficient;
    // With these two scales the bands add up to the input again, rounding aside, since (1 + c) / 2
    // + (1 - c) / 2 = 1. A constant input ends up wholly in the low band. c has to lie strictly
    // between -1 and 1, or the recursions do not decay.
    const Float4 lowScale((1.0f + c) * 0.5f);
    const Float4 highScale((1.0f - c) * 0.5f);
    const Float4 coefficient(c);
    const Float4 feedback(params.feedback);
    const Float4 damping(params.damping);
    const Float4 preDelay(params.preDelay);
    const Float4 shape(params.lfo.shape);
    const Float4 limit(kLineLimit);
    // Triangle for waveform 0, the parabolic sine otherwise.
    const Float4 sineMask = params.lfo.waveform == 0 ? Float4(0.0f) : CompareLess(Float4(0.0f), Float4(1.0f));
    const Float4 phaseScale(LfoWaveformLaws::kPhaseScale);
    const auto offsetLeft = static_cast<std::uint32_t>(params.lfo.phaseLeft);
    const auto offsetRight = static_cast<std::uint32_t>(params.lfo.phaseRight);
    const double depth = params.depth;
    const double lowGain = params.lowGain;
    const double highGain = params.highGain;
    const double chorusGain = params.chorusGain;
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;

    Float4 previousChorus = Float4::Load(mPreviousChorus);
    Float4 dampingState = Float4::Load(mDampingState);
    Float4 previousInput = Float4::Load(mPreviousInput);
    Float4 lowBand = Float4::Load(mLowBand);
    Float4 highBand = Float4::Load(mHighBand);
    float* const left = mDelayMemory;
    float* const right = mDelayMemory + kLineLength;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        mSmoothedDepth += (depth - mSmoothedDepth) * kSmoothing;
        mSmoothedLow += (lowGain - mSmoothedLow) * kSmoothing;
        mSmoothedHigh += (highGain - mSmoothedHigh) * kSmoothing;
        mSmoothedChorus += (chorusGain - mSmoothedChorus) * kSmoothing;
        phase += increment;

        // The unsigned subtraction wraps, so a phase smaller than the offset still gives a valid
        // position, which the cast then reads as signed.
        const Float4 p =
            Int4(static_cast<std::int32_t>(phase - offsetLeft), static_cast<std::int32_t>(phase - offsetRight), 0, 0)
                .ToFloat() *
            phaseScale;
        const Float4 w =
            LfoWaveformLaws::Shape(Select(sineMask, LfoWaveformLaws::Sine(p), LfoWaveformLaws::Triangle(p)), shape);

        const Float4 x(input[2 * frame], input[2 * frame + 1], 0.0f, 0.0f);
        // Both bands need the input of the frame before, so previousInput is replaced only after
        // them.
        lowBand = lowScale * (x + previousInput) - coefficient * lowBand;
        highBand = highScale * (x - previousInput) - coefficient * highBand;
        previousInput = x;

        const Float4 lineInput = Min(Max(highBand + feedback * previousChorus, -limit), limit);
        const std::uint32_t position = mWriteCounter & kLineMask;
        left[position] = lineInput.GetLane(0);
        right[position] = lineInput.GetLane(1);

        const Float4 d = preDelay + Float4(static_cast<float>(mSmoothedDepth)) * w;
        // For d = 100.25 the sample 100 frames back counts 0.75 and the one 101 frames back 0.25.
        // The whole part has to stay at or below 8190: at 8191 the older read would land on the
        // sample just written.
        const Int4 whole = Int4::Truncate(d);
        const Float4 fraction = d - whole.ToFloat();
        const auto iLeft = static_cast<std::uint32_t>(whole.GetLane(0));
        const auto iRight = static_cast<std::uint32_t>(whole.GetLane(1));
        // The reads are valid once the older one, whole + 1 frames back, has been written. With
        // the counter at 100, a whole part of 99 reaches back to sample 0 and is valid; 100 is
        // not, and gives silence until the line is filled.
        const std::uint32_t validLeft = mWriteCounter >= iLeft + 1u ? 0xffffffffu : mFilledMask[0];
        const std::uint32_t validRight = mWriteCounter >= iRight + 1u ? 0xffffffffu : mFilledMask[1];
        const Float4 a(left[(mWriteCounter - iLeft) & kLineMask], right[(mWriteCounter - iRight) & kLineMask], 0.0f,
                       0.0f);
        const Float4 b(left[(mWriteCounter - iLeft - 1u) & kLineMask], right[(mWriteCounter - iRight - 1u) & kLineMask],
                       0.0f, 0.0f);
        const Float4 valid =
            Int4(static_cast<std::int32_t>(validLeft), static_cast<std::int32_t>(validRight), 0, 0).AsFloat4();
        // The mask, not a product, silences invalid reads: the memory may
        // hold anything, NaN included.
        const Float4 r = And(valid, a + fraction * (b - a));

        ++mWriteCounter;
        // The masks are set and never cleared here, so reads stay valid when the counter passes
        // 2^31 and turns negative in this comparison, or wraps to 0.
        if (static_cast<std::int32_t>(mWriteCounter) >= static_cast<std::int32_t>(kLineLength)) {
            mFilledMask[0] = 0xffffffffu;
            mFilledMask[1] = 0xffffffffu;
        }

        // One-pole low-pass: a damping of 0 passes r unchanged, 0.999 covers a thousandth of the
        // distance to r per frame.
        const Float4 chorus = r + damping * (dampingState - r);
        dampingState = chorus;
        previousChorus = chorus;

        smoothedWetGain += (wetGain - smoothedWetGain) * kSmoothing;
        smoothedDryGain += (dryGain - smoothedDryGain) * kSmoothing;
        const Float4 wet = lowBand * Float4(static_cast<float>(mSmoothedLow)) +
                           highBand * Float4(static_cast<float>(mSmoothedHigh)) +
                           chorus * Float4(static_cast<float>(mSmoothedChorus));
        // Crossfade: a wet gain of 0 gives the input, 1 gives the band mix alone.
        const Float4 out = x + Float4(static_cast<float>(smoothedWetGain)) * (wet - x);
        output[2 * frame] = out.GetLane(0);
        output[2 * frame + 1] = out.GetLane(1);
    }

    previousChorus.Store(mPreviousChorus);
    dampingState.Store(mDampingState);
    previousInput.Store(mPreviousInput);
    lowBand.Store(mLowBand);
    highBand.Store(mHighBand);
    mPhase = phase;
}

void HarmonicChorusEffectDsp::Reset(EffectSlotFader& fader)
{
    // With these at 0 the first frame writes the high band to the line without feedback.
    for (float& sample : mPreviousChorus)
        sample = 0.0f;
    // Process uses 2 × 8192 floats from here on, so the slot has to provide at least that much.
    mDelayMemory = reinterpret_cast<float*>(fader.GetDelayMemory());
}

} // namespace Quorvane
