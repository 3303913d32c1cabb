/*
 * Filters four lanes at once through a pre-filter, a clamp and table-driven shaper, and a
 * resonance loop that feeds the shaped signal back to the clamp one frame later. The high-pass and
 * low-pass models share all of this and differ in their pre-filter and gain factors. StartLanes
 * and ComputeRamps set up the pitch, feedback and gain ramps from the parameter block, and Process
 * steps them once per frame before reading its tables.
 */
#include "SubRate/Components/Filter/ZR90FilterDsp.h"

#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterTableLookup.h"
#include "SubRate/Components/Filter/ZR90FilterTables.h"

namespace Quorvane {

// The columns are picked by the gain select. The products of the two rows are 0.5, 0.5, about
// 0.354 and 0.25, so a higher select changes the level as well as how hard the shaper is driven.
const ZR90GainFactors ZR90FilterDspBase::kHighPassGains = {
    {0.5f, 0.34f, 0.17f, 0.085f},
    {1.0f, 1.470588f, 2.079726f, 2.941176f},
};
// Here the products are about 1.285, 1, 0.707 and 0.5.
const ZR90GainFactors ZR90FilterDspBase::kLowPassGains = {
    {1.284865f, 0.8737085f, 0.4368542f, 0.2184271f},
    {1.0f, 1.144547f, 1.618633f, 2.289093f},
};

namespace {

// Bounds the select again where it is used as an index, since the block's field is public and the
// factor arrays have four entries.
int GainIndex(const ZR90FilterCommonAudioRateParams& block)
{
    return block.gainSelect > 3 ? 3 : block.gainSelect;
}

void CopyStateLane(Float4& destination, int destinationLane, const Float4& source, int sourceLane)
{
    FilterLanes::CopyLane(destination, destinationLane, source, sourceLane);
}

} // namespace

// The source must be the same model: preFilter1 holds a scaled input in the high pass but a
// first-stage output in the low pass. State is copied field by field, so a new field needs a line
// here and in StartLanes.
void ZR90FilterDspBase::CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source)
{
    const auto& other = static_cast<const ZR90FilterDspBase&>(source);
    CopyCommonLane(destinationLane, sourceLane, other);
    mPitchIndex.CopyLane(destinationLane, sourceLane, other.mPitchIndex);
    mFeedback.CopyLane(destinationLane, sourceLane, other.mFeedback);
    for (int channel = 0; channel < 2; ++channel) {
        ChannelState& to = mChannels[channel];
        const ChannelState& from = other.mChannels[channel];
        CopyStateLane(to.feedbackHighPassInput, destinationLane, from.feedbackHighPassInput, sourceLane);
        CopyStateLane(to.feedbackHighPassOutput, destinationLane, from.feedbackHighPassOutput, sourceLane);
        CopyStateLane(to.fedBack, destinationLane, from.fedBack, sourceLane);
        CopyStateLane(to.preFilter1, destinationLane, from.preFilter1, sourceLane);
        CopyStateLane(to.preFilter2, destinationLane, from.preFilter2, sourceLane);
    }
}

void ZR90FilterDspBase::StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask)
{
    const auto& params = static_cast<const ZR90FilterCommonAudioRateParams&>(block);
    const int gain = GainIndex(params);
    StartGains(params, laneMask, mGains->input[gain], mGains->output[gain]);
    mPitchIndex.Start(laneMask, params.startPitchIndex);
    mFeedback.Start(laneMask, params.startFeedback);
    // Clears the state of starting lanes only, so a new voice does not inherit the resonance of
    // the last one while its neighbours play on.
    for (ChannelState& channel : mChannels) {
        channel.feedbackHighPassInput = AndNot(laneMask, channel.feedbackHighPassInput);
        channel.feedbackHighPassOutput = AndNot(laneMask, channel.feedbackHighPassOutput);
        channel.fedBack = AndNot(laneMask, channel.fedBack);
        channel.preFilter1 = AndNot(laneMask, channel.preFilter1);
        channel.preFilter2 = AndNot(laneMask, channel.preFilter2);
    }
}

Float4 ZR90FilterDspBase::ComputeRamps(const FilterBaseAudioRateParams& block, float fraction)
{
    const auto& params = static_cast<const ZR90FilterCommonAudioRateParams&>(block);
    const int gain = GainIndex(params);
    const Float4 shared(fraction);
    ComputeGainRamps(params, shared, mGains->input[gain], mGains->output[gain], RampShortening::UnitFirst);
    // Held lanes move the pitch by 1/64 of the distance per frame, reaching the target after 64
    // steps; feedback uses the shared fraction in every lane.
    mPitchIndex.Compute(params.targetPitchIndex, Select(params.rampHoldMask, Float4(1.0f / 64.0f), shared));
    mFeedback.Compute(params.targetFeedback, shared);
    return params.rampHoldMask;
}

void ZR90FilterDspBase::ClearLanes(const FilterBaseAudioRateParams& block)
{
    // Stops the pitch of held lanes once they have arrived; a remaining increment would push it
    // past the target.
    mPitchIndex.ClearIncrement(static_cast<const ZR90FilterCommonAudioRateParams&>(block).rampHoldMask);
}

// Stops the ramps but leaves the channel state alone, so the filter memory survives a reset.
void ZR90FilterDspBase::Reset()
{
    ResetGains();
    mPitchIndex.increment = Float4(0.0f);
    mFeedback.increment = Float4(0.0f);
}

// The direction is a template argument, so the choice of pre-filter costs no branch per sample.
// Frames are interleaved, with channel c of a frame at 2 * frame + c, and a mono block uses only
// the even entries.
template <bool HighPass>
void ZR90FilterDspBase::Process(const ZR90FilterCommonAudioRateParams& block, Float4* frames, bool stereo,
                                Float4 activeLanes)
{
    const ZR90FilterTables& tables = ZR90FilterTables::Get();
    const float* preFilterTable = HighPass ? tables.highPassPreFilter.data() : tables.lowPassPreFilter.data();
    const int channels = stereo ? 2 : 1;
    const Float4 one(1.0f);
    for (int frame = 0; frame < kBlockFrames; ++frame) {
        mPitchIndex.Step();
        mInputGain.Step();
        mOutputGain.Step();
        mFeedback.Step();
        // Keeps the table position strictly between 0 and 128. The mask comes after the clamp, so
        // idle lanes read position 0 whatever their ramp holds.
        const Float4 clamped = Min(Max(mPitchIndex.value, Float4(0.001f)), Float4(127.999f));
        const TablePosition pitch(ZR90FilterTables::kPitchEntries, And(activeLanes, clamped));
        const Float4 g1 = pitch.Interpolate(preFilterTable);
        const Float4 g2 = pitch.Interpolate(tables.feedbackCoefficient.data());
        // The limit table caps the resonance by pitch, so the requested feedback is used only
        // while it is below the cap.
        const Float4 amount = Min(mFeedback.value, pitch.Interpolate(tables.feedbackLimit.data()));
        // Makes up for the gain of the two feedback filters below: their combined peak is then (1
        // + g2) / (2 sqrt(g2)), about 1.006 at g2 = 0.81, so the loop peaks close to `amount`.
        const Float4 feedbackGain = (one + g2) * amount;
        for (int c = 0; c < channels; ++c) {
            ChannelState& state = mChannels[c];
            Float4& sample = frames[2 * frame + c];
            const Float4 xi = mInputGain.value * sample;
            Float4 y;
            if constexpr (HighPass) {
                // One-pole high pass: a steady input gives 0, and the (1 + g1) factor makes the
                // gain exactly 2 at the top of the band for any g1 below 1. The old u and y must
                // be read before they are replaced.
                const Float4 u = (one + g1) * xi;
                y = (u - state.preFilter1) + g1 * state.preFilter2;
                state.preFilter1 = u;
                state.preFilter2 = y;
            } else {
                // Two one-pole low passes in series, each with unity gain for a steady input; a g1
                // of 0 would pass the input straight through.
                const Float4 y1 = xi + g1 * (state.preFilter1 - xi);
                y = y1 + g1 * (state.preFilter2 - y1);
                state.preFilter1 = y1;
                state.preFilter2 = y;
            }
            // The clamp to -1 ... 1 bounds the loop and keeps the shaper position within 0 ...
            // 512. Idle lanes are forced to 0 and so produce silence.
            const Float4 v = And(activeLanes, Min(Max(y + state.fedBack, Float4(-1.0f)), one));
            // The table holds a gain looked up by magnitude, so the curve is odd: v = -0.5 reads
            // position 256 and gives the negative of what 0.5 gives.
            const Float4 z = v * InterpolateTable(tables.shaperGain.data(), ZR90FilterTables::kShaperEntries,
                                                  Abs(v) * Float4(512.0f));
            const Float4 w = z * feedbackGain;
            // A one-pole high pass followed by the low pass that updates fedBack, both with
            // coefficient g2, makes the feedback a band pass. It removes steady offsets from the
            // loop, and its result first counts in the next frame.
            const Float4 h = (w - state.feedbackHighPassInput) + g2 * state.feedbackHighPassOutput;
            state.feedbackHighPassInput = w;
            state.feedbackHighPassOutput = h;
            state.fedBack = h + g2 * (state.fedBack - h);
            // The output is taken straight after the shaper, before the feedback filters.
            sample = mOutputGain.value * z;
        }
    }
    // Drops the unprocessed channel's state so that a return to stereo does not replay old
    // resonance.
    if (!stereo)
        mChannels[1] = ChannelState{};
}

void ZR90HighPassFilterDsp::ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                                         Float4 activeLanes)
{
    Process<true>(static_cast<const ZR90FilterCommonAudioRateParams&>(block), frames, stereo, activeLanes);
}

void ZR90LowPassFilterDsp::ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                                        Float4 activeLanes)
{
    Process<false>(static_cast<const ZR90FilterCommonAudioRateParams&>(block), frames, stereo, activeLanes);
}

} // namespace Quorvane
