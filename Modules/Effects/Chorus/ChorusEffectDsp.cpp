/*
 * Runs the trimmed stereo input through two shelves in series into a delay line per channel and
 * reads it back at an LFO-swept distance. Process loads the filter state into vectors, works
 * through the frames and stores the state again, so an early exit would lose a block's history.
 * Each frame writes the line before reading it, with one counter value serving both. Reset must
 * come first, because it supplies the line memory and starts the trim and depth at their targets.
 */
#include "Modules/Effects/Chorus/ChorusEffectDsp.h"

#include "Engine/Context/Float4.h"
#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"
#include "SubRate/Fx/EffectSlotLfoContext.h"

namespace Quorvane {

namespace {

constexpr double kGainSmoothing = 1.0 / 256.0;
// Depth glides over about 4096 samples, 85 ms at 48 kHz, against 5 ms for the gains: a change of
// depth moves the read point, which is heard as a pitch change.
constexpr double kDepthSmoothing = 1.0 / 4096.0;

} // namespace

void ChorusEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const ChorusAudioRateParams& params = GetParams(fader);
    // The helper gets the phase left by the last block and returns the phase and step to use now.
    // The loop advances a local copy, which goes back into mPhase at the end.
    const LfoClockState clock = GetCommonFxLfoSyncState(mPhase, GetEffectLfoAudioContext(fader), params.lfo.clock);
    std::uint32_t phase = clock.phase;
    const auto increment = static_cast<std::uint32_t>(clock.increment);

    const Float4 c0(params.lowShelf[0]);
    const Float4 c1(params.lowShelf[1]);
    const Float4 c2(params.lowShelf[2]);
    const Float4 h0(params.highShelf[0]);
    const Float4 h1(params.highShelf[1]);
    const Float4 h2(params.highShelf[2]);
    const Float4 delay(params.delayLeft, params.delayRight, 0.0f, 0.0f);
    const Float4 shape(params.lfo.shape);
    // Triangle for waveform 0, the parabolic sine otherwise.
    const Float4 sineMask = params.lfo.waveform == 0 ? Float4(0.0f) : CompareLess(Float4(0.0f), Float4(1.0f));
    const Float4 phaseScale(LfoWaveformLaws::kPhaseScale);
    const auto offsetLeft = static_cast<std::uint32_t>(params.lfo.phaseLeft);
    const auto offsetRight = static_cast<std::uint32_t>(params.lfo.phaseRight);
    const double wetGain = params.wetGain;
    const double dryGain = params.dryGain;
    const double trimGain = params.trimGain;
    const double depth = params.depth;

    Float4 previousInput = Float4::Load(mPreviousInput);
    Float4 lowOutput = Float4::Load(mLowShelfOutput);
    Float4 highOutput = Float4::Load(mHighShelfOutput);
    float* const left = mDelayMemory;
    // The right line starts 16384 words in, so the slot must supply 32768 words.
    float* const right = mDelayMemory + kLineLength;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float inLeft = input[2 * frame];
        const float inRight = input[2 * frame + 1];

        mSmoothedTrim += (trimGain - mSmoothedTrim) * kGainSmoothing;
        mSmoothedDepth += (depth - mSmoothedDepth) * kDepthSmoothing;
        phase += increment;

        const Float4 x = Float4(inLeft, inRight, 0.0f, 0.0f) * Float4(static_cast<float>(mSmoothedTrim));
        const Float4 y1 = c0 * x + c1 * previousInput + c2 * lowOutput;
        // The low shelf's previous output is also the high shelf's previous input, so lowOutput
        // serves both filters and may only be replaced after y2 is computed.
        const Float4 y2 = h0 * y1 + h1 * lowOutput + h2 * highOutput;
        previousInput = x;
        lowOutput = y1;
        highOutput = y2;

        const std::uint32_t position = mWriteCounter & kLineMask;
        left[position] = y2.GetLane(0);
        right[position] = y2.GetLane(1);

        // Subtracting as unsigned lets the offset wrap within the cycle: phase 0 with an offset of
        // 2^31 lands half a cycle away, with no range check needed.
        const Float4 p = Int4(static_cast<std::int32_t>(phase - offsetLeft),
                              static_cast<std::int32_t>(phase - offsetRight), 0, 0)
                             .ToFloat() *
                         phaseScale;
        const Float4 w = Select(sineMask, LfoWaveformLaws::Sine(p), LfoWaveformLaws::Triangle(p));
        const Float4 d = delay + Float4(static_cast<float>(mSmoothedDepth)) * LfoWaveformLaws::Shape(w, shape);
        const Int4 whole = Int4::Truncate(d);
        const Float4 fraction = d - whole.ToFloat();

        const auto iLeft = static_cast<std::uint32_t>(whole.GetLane(0));
        const auto iRight = static_cast<std::uint32_t>(whole.GetLane(1));
        // The older neighbour sits whole + 1 samples back. With whole = 1201 the read is masked
        // until the counter reaches 1202, when positions 1 and 0 are used.
        const std::uint32_t validLeft = mWriteCounter >= iLeft + 1u ? 0xffffffffu : mFilledMask[0];
        const std::uint32_t validRight = mWriteCounter >= iRight + 1u ? 0xffffffffu : mFilledMask[1];
        const Float4 a(left[(mWriteCounter - iLeft) & kLineMask], right[(mWriteCounter - iRight) & kLineMask], 0.0f,
                       0.0f);
        const Float4 b(left[(mWriteCounter - iLeft - 1u) & kLineMask],
                       right[(mWriteCounter - iRight - 1u) & kLineMask], 0.0f, 0.0f);
        const Float4 valid = Int4(static_cast<std::int32_t>(validLeft), static_cast<std::int32_t>(validRight), 0, 0)
                                 .AsFloat4();
        // The mask, not a product, silences invalid reads: the memory may
        // hold anything, NaN included.
        const Float4 wet = And(valid, a + fraction * (b - a));

        ++mWriteCounter;
        // From 2^31 on the counter is negative as a signed number and the test fails, but the
        // masks are already set and nothing here clears them, so reads stay valid through the
        // wrap.
        if (static_cast<std::int32_t>(mWriteCounter) >= static_cast<std::int32_t>(kLineLength)) {
            mFilledMask[0] = 0xffffffffu;
            mFilledMask[1] = 0xffffffffu;
        }

        smoothedWetGain += (wetGain - smoothedWetGain) * kGainSmoothing;
        smoothedDryGain += (dryGain - smoothedDryGain) * kGainSmoothing;
        // The dry part is the raw input, so trim and shelves colour only the wet part.
        const Float4 out = Float4(inLeft, inRight, 0.0f, 0.0f) * Float4(static_cast<float>(smoothedDryGain)) +
                           wet * Float4(static_cast<float>(smoothedWetGain));
        output[2 * frame] = out.GetLane(0);
        output[2 * frame + 1] = out.GetLane(1);
    }

    previousInput.Store(mPreviousInput);
    lowOutput.Store(mLowShelfOutput);
    highOutput.Store(mHighShelfOutput);
    mPhase = phase;
}

void ChorusEffectDsp::Reset(EffectSlotFader& fader)
{
    const ChorusAudioRateParams& params = GetParams(fader);
    // Starting at the targets avoids a glide from the old trim and depth.
    mSmoothedTrim = params.trimGain;
    mSmoothedDepth = params.depth;
    mDelayMemory = reinterpret_cast<float*>(fader.GetDelayMemory());
}

} // namespace Quorvane
