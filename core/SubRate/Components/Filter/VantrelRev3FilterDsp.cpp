/*
 * Runs a nonlinear four-stage low-pass ladder on four lanes at once, at four times the frame rate.
 * StartLanes sets the ramps and clears the state of starting lanes, ComputeRamps aims the ramps at
 * new targets, and ProcessBlock steps them once per frame and derives the ladder coefficients from
 * the stepped values. Each frame is then interpolated, filtered and decimated through per-channel
 * histories that carry over from block to block. ClearLanes and Reset stop ramps without touching
 * those histories.
 */
#include "SubRate/Components/Filter/VantrelRev3FilterDsp.h"

#include <cmath>

#include "Engine/Context/VectorMath.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/VantrelFilterTables.h"

namespace Quorvane {

namespace {

// Lanes must not be negative, or the root is NaN; the caller passes s (2 + s) with s = 2 sin^2,
// which cannot be.
Float4 SquareRoot(Float4 x)
{
#if QUORVANE_FLOAT4_SSE2
    return Float4(_mm_sqrt_ps(x.GetNative()));
#else
    float lanes[4];
    x.Store(lanes);
    for (float& lane : lanes)
        lane = std::sqrt(lane);
    return Float4::Load(lanes);
#endif
}

} // namespace

VantrelRev3FilterDsp::LadderCoefficients VantrelRev3FilterDsp::ComputeLadderCoefficients(Float4 note,
                                                                                       Float4 resonance)
{
    LadderCoefficients result;
    // Note 69 gives h = 440 / 192000, about 0.00229, and each 12 semitones double it.
    const Float4 h = VectorExp2((note - Float4(69.0f)) * Float4(1.0f / 12.0f)) * Float4(kFrequencyScale);
    // The one-pole coefficient whose response is 3 dB down at w = 2 pi h:
    // c - 1 + sqrt((2 - c)^2 - 1) with c = cos w, written with
    // s = 1 - c = 2 sin^2(w / 2) as sqrt(s (2 + s)) - s, which keeps its
    // precision at low cutoffs where c rounds to 1 in single precision.
    const Float4 half = VectorSine(Float4(2.0f) * h);  // sin(pi h), in quarter turns
    const Float4 s = Float4(2.0f) * half * half;
    const Float4 u = SquareRoot(s * (Float4(2.0f) + s)) - s;
    // At note 69, s is about 0.000104 and u about 0.0143. The clamp keeps a stage from stepping
    // backwards or by more than its whole saturated difference.
    result.stage = Min(Max(u, Float4(0.0f)), Float4(1.0f));
    // A degree-7 polynomial in h, evaluated from the highest power down. At note 69 it gives about
    // -0.0036; at h near 0 the small positive constant would win, so the clamp holds g at 0.
    Float4 p(68.636917f);
    p = Float4(-115.73077f) + h * p;
    p = Float4(41.720181f) + h * p;
    p = Float4(24.008801f) + h * p;
    p = Float4(-9.0514393f) + h * p;
    p = Float4(-2.4573960f) + h * p;
    p = Float4(-1.5711961f) + h * p;
    p = Float4(3.290247e-06f) + h * p;
    result.allPass = Min(Max(p, Float4(-1.0f)), Float4(0.0f));
    const Float4 r = resonance;
    // Maps resonance 0 ... 1 to feedback 0 ... 8 along a bent curve: 0.5 gives a parallel value of
    // about 16799, and 8 x 16799 / 66799 is about 2.01, not 4. Resonance is not clamped here, so
    // it must arrive in range.
    const Float4 big = r * Float4(100000.0f);
    const Float4 parallel = big * Float4(25300.0f) / (big + Float4(25300.0f));
    result.feedback = Float4(8.0f) * parallel / (parallel + (Float4(1.0f) - r) * Float4(100000.0f));
    return result;
}

// The source must be the same DSP type, as the cast is unchecked. Copying the ramps and both
// channels' histories lets the lane carry on from the same state.
void VantrelRev3FilterDsp::CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source)
{
    const auto& other = static_cast<const VantrelRev3FilterDsp&>(source);
    CopyCommonLane(destinationLane, sourceLane, other);
    mNote.CopyLane(destinationLane, sourceLane, other.mNote);
    mResonance.CopyLane(destinationLane, sourceLane, other.mResonance);
    for (int channel = 0; channel < 2; ++channel)
        for (int word = 0; word < kStatesPerChannel; ++word)
            FilterLanes::CopyLane(mChannels[channel].words[word], destinationLane,
                                  other.mChannels[channel].words[word], sourceLane);
}

void VantrelRev3FilterDsp::StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask)
{
    const auto& params = static_cast<const VantrelFilterAudioRateParams&>(block);
    StartGains(params, laneMask, kInputGain, kOutputGain);
    mNote.Start(laneMask, params.startNote);
    mResonance.Start(laneMask, params.startResonance);
    // Only lanes in the mask are zeroed; the others are still sounding and need their histories.
    for (ChannelState& channel : mChannels)
        for (Float4& word : channel.words)
            word = AndNot(laneMask, word);
}

Float4 VantrelRev3FilterDsp::ComputeRamps(const FilterBaseAudioRateParams& block, float fraction)
{
    const auto& params = static_cast<const VantrelFilterAudioRateParams&>(block);
    const Float4 shared(fraction);
    ComputeGainRamps(params, shared, kInputGain, kOutputGain);
    // Lanes in the hold mask cover 1/64 of the way per frame and so arrive after 64 steps,
    // whatever the shared fraction is.
    mNote.Compute(params.targetNote, Select(params.rampHoldMask, Float4(1.0f / 64.0f), shared));
    mResonance.Compute(params.targetResonance, shared);
    return params.rampHoldMask;
}

void VantrelRev3FilterDsp::ClearLanes(const FilterBaseAudioRateParams& block)
{
    // Held lanes have arrived by the end of their ramp; a step left in place would carry the note
    // past its target.
    mNote.ClearIncrement(static_cast<const VantrelFilterAudioRateParams&>(block).rampHoldMask);
}

void VantrelRev3FilterDsp::Reset()
{
    ResetGains();
    mNote.increment = Float4(0.0f);
    mResonance.increment = Float4(0.0f);
}

void VantrelRev3FilterDsp::ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                                        Float4 activeLanes)
{
    const VantrelFilterTables& tables = VantrelFilterTables::Get();
    const int channels = stereo ? 2 : 1;
    constexpr int kPhases = VantrelFilterTables::kPhases;
    constexpr int kTaps = VantrelFilterTables::kTaps;
    float outputScale[kPhases];
    // The decimator weights sub-sample k with row 3 - k, so for a steady ladder output the four
    // products S_k S_(3-k) add up to 1 / N. That cancels N and leaves a gain of 2.6792855.
    for (int k = 0; k < kPhases; ++k)
        outputScale[k] = 2.6792855f * tables.phaseSum[k] * tables.decimatorNormalisation;
    const Float4 dcScale(kDcInputScale);
    const Float4 dcPole(kDcPole);
    for (int frame = 0; frame < kBlockFrames; ++frame) {
        mNote.Step();
        mInputGain.Step();
        mOutputGain.Step();
        mResonance.Step();
        // The ramps step first, once per frame, so both channels and all four sub-samples share
        // one set of coefficients.
        const LadderCoefficients ladder = ComputeLadderCoefficients(mNote.value, mResonance.value);
        const Float4 u = ladder.stage;
        const Float4 g = ladder.allPass;
        const Float4 feedback = ladder.feedback;
        for (int c = 0; c < channels; ++c) {
            Float4* state = mChannels[c].words;
            Float4& sample = frames[2 * frame + c];
            const Float4 xg = mInputGain.value * sample;
            Float4* history = state + kInputHistory;
            Float4 output[kPhases];
            Float4 s0 = state[kFeedbackState];
            Float4 l1 = state[kStage1];
            Float4 l2 = state[kStage2];
            Float4 l3 = state[kStage3];
            Float4 l4 = state[kStage4];
            for (int k = 0; k < kPhases; ++k) {
                const float* taps = tables.taps[k];
                // Tap 0 weights the current input and taps 1 to 7 the seven before it. Dividing by
                // the row sum gives each phase unity gain for a steady input, which would
                // otherwise ripple at the frame rate.
                Float4 d = Float4(taps[0]) * xg;
                for (int j = 1; j < kTaps; ++j)
                    d += Float4(taps[j]) * history[j - 1];
                d *= Float4(tables.phaseSumReciprocal[k]);
                // Here l4 is still the previous sub-sample's output, so the loop needs no equation
                // solving. The first-order all-pass trims the feedback delay: at low frequencies
                // it adds (1 + g) / (1 - g) sub-samples, which is 1 at g = 0 and 1/3 at g = -0.5.
                const Float4 next = l4 + g * s0;
                const Float4 v = Float4(0.28f) * d - Float4(0.08f) - feedback * (s0 - Float4(0.01f) - g * next);
                s0 = next;
                // The constant equals Saturate(0.08), so it cancels the -0.08 bias in v: with no
                // input and no feedback, l1 stays at 0. Each later stage uses the value just
                // updated above it, so the order of these four lines matters.
                l1 = l1 + u * Saturate(Saturate(v) - l1 + Float4(0.07982977f));
                l2 = l2 + u * Saturate(l1 - l2);
                l3 = l3 + u * Saturate(l2 - l3);
                l4 = l4 + u * Saturate(l3 - l4);
                output[k] = l4 * Float4(outputScale[k]);
            }
            state[kFeedbackState] = s0;
            state[kStage1] = l1;
            state[kStage2] = l2;
            state[kStage3] = l3;
            state[kStage4] = l4;
            // The history moves on only after all four phases have read it, and from the oldest
            // entry down so that nothing is overwritten before it is copied.
            for (int j = kHistory - 1; j > 0; --j)
                history[j] = history[j - 1];
            history[0] = xg;

            // Phase k is decimated with the taps of phase 3 - k.
            Float4 y;
            for (int k = 0; k < kPhases; ++k) {
                const float* taps = tables.taps[kPhases - 1 - k];
                // Each phase keeps its own seven past outputs, one per frame, so a line shifts
                // once per frame.
                Float4* line = state + kDelayLines + k * kHistory;
                Float4 sum = Float4(taps[0]) * output[k];
                for (int j = 1; j < kTaps; ++j)
                    sum += Float4(taps[j]) * line[j - 1];
                y += sum;
                for (int j = kHistory - 1; j > 0; --j)
                    line[j] = line[j - 1];
                line[0] = output[k];
            }
            const Float4 w = dcScale * y;
            // Removes the offset that the biased ladder leaves. The input scale is (1 + pole) / 2,
            // which makes the gain 1 at the top of the band.
            const Float4 out = (w - state[kDcInput]) + dcPole * state[kDcOutput];
            state[kDcInput] = w;
            state[kDcOutput] = out;
            sample = mOutputGain.value * out;
        }
    }
    // A mono block leaves the second channel unprocessed, so its state is cleared and a later
    // stereo block starts from silence instead of stale histories.
    if (!stereo)
        mChannels[1] = ChannelState{};
}

} // namespace Quorvane
