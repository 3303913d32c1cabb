/*
 * Runs a resonant four-pole low pass over blocks of samples, with a separate filter in each SIMD
 * lane. StartLanes gives lanes their start values and ComputeRamps aims the coefficient and gain
 * ramps at new targets; the frame loop in Filter then only steps those ramps and does not read the
 * parameter block. ProcessBlock calls Filter directly and ProcessBlocks reaches it through
 * FilterRun. Filter copies ramps and channel states out of each DSP, works on the copies and
 * writes them back after the last frame, so one call must not be given the same DSP twice.
 */
#include "SubRate/Components/Filter/DravnikFilterDsp.h"

#include <cstdint>

#include "SubRate/Components/Filter/DravnikFilterTables.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

namespace {

// Caps the select at the last entry of the gain arrays, so 7 gives 3. StartLanes and ComputeRamps
// both look gains up through it and therefore agree.
int GainIndex(const DravnikFilterAudioRateParams& block)
{
    return block.gainSelect > 3 ? 3 : block.gainSelect;
}

// The saturation's factor at `position` (0 ... 2000, the entry index) from
// its segments: entry + fraction x step, the arithmetic of InterpolateTable
// on the plain table, which takes position 2000 as the last pair with
// fraction 1. Four 8-byte loads in place of eight scalar ones.
inline Float4 Saturation(const float* segments, Float4 position)
{
    // With |f| = 0.50025 the position is 1000.5: index 1000, fraction 0.5, byte offset 8000.
    // Truncation equals rounding down because the position is never negative.
    const Int4 index = Int4::Truncate(position);
    const Float4 fraction = position - index.ToFloat();
#if QUORVANE_FLOAT4_SSE2
    // The byte offsets of the segments, at most 16000, each fit the low 16
    // bits of its lane and come out zero-extended.
    const __m128i offsets = index.ShiftLeft<3>().GetNative();
    const char* base = reinterpret_cast<const char*>(segments);
    const unsigned offset0 = static_cast<unsigned>(_mm_extract_epi16(offsets, 0));
    const unsigned offset1 = static_cast<unsigned>(_mm_extract_epi16(offsets, 2));
    const unsigned offset2 = static_cast<unsigned>(_mm_extract_epi16(offsets, 4));
    const unsigned offset3 = static_cast<unsigned>(_mm_extract_epi16(offsets, 6));
    const auto* segment0 = reinterpret_cast<const __m64*>(base + offset0);
    const auto* segment1 = reinterpret_cast<const __m64*>(base + offset1);
    const auto* segment2 = reinterpret_cast<const __m64*>(base + offset2);
    const auto* segment3 = reinterpret_cast<const __m64*>(base + offset3);
    const __m128 lanes01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), segment0), segment1); // e0 s0 e1 s1
    const __m128 lanes23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), segment2), segment3); // e2 s2 e3 s3
    // The even elements of both registers are the entries and the odd ones the steps, each in lane
    // order.
    const Float4 entry(_mm_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(2, 0, 2, 0)));
    const Float4 step(_mm_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(3, 1, 3, 1)));
#else
    std::int32_t i[4];
    index.Store(i);
    const Float4 entry(segments[2 * i[0]], segments[2 * i[1]], segments[2 * i[2]], segments[2 * i[3]]);
    const Float4 step(segments[2 * i[0] + 1], segments[2 * i[1] + 1], segments[2 * i[2] + 1], segments[2 * i[3] + 1]);
#endif
    return entry + fraction * step;
}

} // namespace

// The source must be a DravnikFilterDsp too, since the cast is unchecked. Ramps and the states of
// both channels move together, so the lane goes on with the coefficients that belong to its filter
// memory.
void DravnikFilterDsp::CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source)
{
    const auto& other = static_cast<const DravnikFilterDsp&>(source);
    CopyCommonLane(destinationLane, sourceLane, other);
    mStage.CopyLane(destinationLane, sourceLane, other.mStage);
    mAllPass.CopyLane(destinationLane, sourceLane, other.mAllPass);
    mFeedback.CopyLane(destinationLane, sourceLane, other.mFeedback);
    mCompensation.CopyLane(destinationLane, sourceLane, other.mCompensation);
    for (int channel = 0; channel < 2; ++channel) {
        ChannelState& to = mChannels[channel];
        const ChannelState& from = other.mChannels[channel];
        FilterLanes::CopyLane(to.allPass, destinationLane, from.allPass, sourceLane);
        FilterLanes::CopyLane(to.stage1, destinationLane, from.stage1, sourceLane);
        FilterLanes::CopyLane(to.stage2, destinationLane, from.stage2, sourceLane);
        FilterLanes::CopyLane(to.stage3, destinationLane, from.stage3, sourceLane);
        FilterLanes::CopyLane(to.stage4, destinationLane, from.stage4, sourceLane);
    }
}

void DravnikFilterDsp::StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask)
{
    const auto& params = static_cast<const DravnikFilterAudioRateParams&>(block);
    const int gain = GainIndex(params);
    // Input times output gain is about 1, 1, 0.707 and 0.5 for selects 0 to 3; for select 2 that
    // is 0.34 x 2.079726 = 0.7071.
    StartGains(params, laneMask, kInputGains[gain], kOutputGains[gain]);
    mStage.Start(laneMask, params.start.stage);
    mAllPass.Start(laneMask, params.start.allPass);
    mFeedback.Start(laneMask, params.start.feedback);
    mCompensation.Start(laneMask, params.start.compensation);
    for (ChannelState& channel : mChannels) {
        // Zeroes the masked lanes only, so a new note does not inherit the tail of the lane's last
        // one while its neighbours sound on.
        channel.allPass = AndNot(laneMask, channel.allPass);
        channel.stage1 = AndNot(laneMask, channel.stage1);
        channel.stage2 = AndNot(laneMask, channel.stage2);
        channel.stage3 = AndNot(laneMask, channel.stage3);
        channel.stage4 = AndNot(laneMask, channel.stage4);
    }
}

Float4 DravnikFilterDsp::ComputeRamps(const FilterBaseAudioRateParams& block, float fraction)
{
    const auto& params = static_cast<const DravnikFilterAudioRateParams&>(block);
    const int gain = GainIndex(params);
    const Float4 shared(fraction);
    // Lanes in rampHoldMask take the fraction 1/64 whatever the caller passes, but only for the
    // stage, all-pass and feedback ramps. Gains and compensation use the shared fraction in every
    // lane.
    const Float4 held = Select(params.rampHoldMask, Float4(1.0f / 64.0f), shared);
    ComputeGainRamps(params, shared, kInputGains[gain], kOutputGains[gain]);
    mStage.Compute(params.target.stage, held);
    mAllPass.Compute(params.target.allPass, held);
    mFeedback.Compute(params.target.feedback, held);
    mCompensation.Compute(params.target.compensation, shared);
    return params.rampHoldMask;
}

// Covers exactly the three ramps that ComputeRamps gave the separate fraction, in the same lanes.
// Compensation is left out because it ran with the shared fraction there; a ramp moved from one
// group to the other must change in both methods.
void DravnikFilterDsp::ClearLanes(const FilterBaseAudioRateParams& block)
{
    const Float4 mask = static_cast<const DravnikFilterAudioRateParams&>(block).rampHoldMask;
    mStage.ClearIncrement(mask);
    mAllPass.ClearIncrement(mask);
    mFeedback.ClearIncrement(mask);
}

// Of the members declared in this class only the increments are zeroed. Ramp values and channel
// states stay, and it is StartLanes that clears the states of a lane.
void DravnikFilterDsp::Reset()
{
    ResetGains();
    mStage.increment = Float4(0.0f);
    mAllPass.increment = Float4(0.0f);
    mFeedback.increment = Float4(0.0f);
    mCompensation.increment = Float4(0.0f);
}

template <int Count, bool Stereo>
void DravnikFilterDsp::Filter(const FilterDspPass* passes)
{
    constexpr int kChannelCount = Stereo ? 2 : 1;
    const float* segments = DravnikFilterTables::Get().saturationSegments.data();
    const Float4 one(1.0f);
    const Float4 positionScale(2000.0f);
    // Working copies: the frames cannot alias locals, so the values stay in
    // registers instead of going through memory after every stored sample.
    LaneRamp stage[Count], allPass[Count], feedback[Count], compensation[Count], inputGain[Count], outputGain[Count];
    ChannelState state[Count][kChannelCount];
    Float4* frames[Count];
    Float4 active[Count];
    for (int v = 0; v < Count; ++v) {
        const auto& dsp = static_cast<const DravnikFilterDsp&>(*passes[v].dsp);
        stage[v] = dsp.mStage;
        allPass[v] = dsp.mAllPass;
        feedback[v] = dsp.mFeedback;
        compensation[v] = dsp.mCompensation;
        inputGain[v] = dsp.mInputGain;
        outputGain[v] = dsp.mOutputGain;
        for (int c = 0; c < kChannelCount; ++c)
            state[v][c] = dsp.mChannels[c];
        frames[v] = passes[v].frames;
        active[v] = passes[v].activeLanes;
    }
    for (int frame = 0; frame < kBlockFrames; ++frame) {
        Float4 gain[Count];
        for (int v = 0; v < Count; ++v) {
            // One step per frame serves both channels, so the ramps must not move into the channel
            // loop: stereo would then run them at double speed.
            stage[v].Step();
            allPass[v].Step();
            feedback[v].Step();
            compensation[v].Step();
            inputGain[v].Step();
            outputGain[v].Step();
            gain[v] = compensation[v].value * outputGain[v].value;
        }
        for (int c = 0; c < kChannelCount; ++c) {
            // The passes form the innermost loop because the steps of one chain each wait for the
            // one before, while the chains of different passes can overlap.
            for (int v = 0; v < Count; ++v) {
                const Float4 a = stage[v].value;
                const Float4 b = allPass[v].value;
                ChannelState& s = state[v][c];
                // Channel 0 lies at 2 x frame and channel 1 right after it. A mono run keeps this
                // stride and leaves the odd entries untouched.
                Float4& sample = frames[v][2 * frame + c];
                // Here stage4 still holds the previous frame's output; this delay lets the
                // feedback be computed without solving for the current output. The all-pass output
                // needs both the old memory and the new one, so s.allPass may be replaced only
                // after f is formed.
                const Float4 next = s.stage4 + b * s.allPass;
                const Float4 f = feedback[v].value * (s.allPass - b * next);
                s.allPass = next;
                // A lane outside the mask gets position 0, where the factor is 1, so z equals f.
                // In an active lane f = 2 is held at position 2000, where the factor is about
                // 0.2498, and z becomes about 0.4997.
                const Float4 position = And(active[v], Min(Abs(f), one) * positionScale);
                const Float4 z = f * Saturation(segments, position);
                const Float4 u = inputGain[v].value * sample - z;
                // Each pole keeps the share a of its distance to the input: with a = 0.9, state 1
                // and input 0 it moves to 0.9. Every stage reads what the one before has just
                // written, so another order would add a frame of delay between stages.
                s.stage1 = u + a * (s.stage1 - u);
                s.stage2 = s.stage1 + a * (s.stage2 - s.stage1);
                s.stage3 = s.stage2 + a * (s.stage3 - s.stage2);
                s.stage4 = s.stage3 + a * (s.stage4 - s.stage3);
                sample = gain[v] * s.stage4;
            }
        }
    }
    for (int v = 0; v < Count; ++v) {
        auto& dsp = static_cast<DravnikFilterDsp&>(*passes[v].dsp);
        dsp.mStage = stage[v];
        dsp.mAllPass = allPass[v];
        dsp.mFeedback = feedback[v];
        dsp.mCompensation = compensation[v];
        dsp.mInputGain = inputGain[v];
        dsp.mOutputGain = outputGain[v];
        for (int c = 0; c < kChannelCount; ++c)
            dsp.mChannels[c] = state[v][c];
        // A mono block leaves channel 1 silent for the next stereo one.
        if constexpr (!Stereo)
            dsp.mChannels[1] = ChannelState{};
    }
}

// Seven mono passes run as 4 + 3 and five stereo ones as 2 + 2 + 1; a count of 0 does nothing. The
// remainder branches reach only up to 3, so a wider run width needs more of them.
template <bool Stereo>
void DravnikFilterDsp::FilterRun(const FilterDspPass* passes, int count)
{
    constexpr int kWidest = Stereo ? kStereoRunWidth : kMonoRunWidth;
    while (count >= kWidest) {
        Filter<kWidest, Stereo>(passes);
        passes += kWidest;
        count -= kWidest;
    }
    if (count == 3)
        Filter<3, Stereo>(passes);
    else if (count == 2)
        Filter<2, Stereo>(passes);
    else if (count == 1)
        Filter<1, Stereo>(passes);
}

// Goes through the same loop as a run, as a single pass, so a vector gets the same arithmetic
// whether it is processed alone or beside others.
void DravnikFilterDsp::ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                                    Float4 activeLanes)
{
    const FilterDspPass pass{this, &block, frames, activeLanes};
    if (stereo)
        Filter<1, true>(&pass);
    else
        Filter<1, false>(&pass);
}

void DravnikFilterDsp::ProcessBlocks(const FilterDspPass* passes, int count, bool stereo)
{
    // Interleaved loops of one DSP would each start from its state before
    // the other's block: a DSP given twice runs the passes one by one.
    for (int i = 1; i < count; ++i) {
        // One repeat sends the whole list to the base version: for DSPs A, B, A the match comes at
        // i = 2, j = 0. No pass has been filtered by then, so nothing runs twice.
        for (int j = 0; j < i; ++j) {
            if (passes[i].dsp == passes[j].dsp) {
                FilterDspBase::ProcessBlocks(passes, count, stereo);
                return;
            }
        }
    }
    if (stereo)
        FilterRun<true>(passes, count);
    else
        FilterRun<false>(passes, count);
}

} // namespace Quorvane
