/*
 * Filters a block of stereo-interleaved frames, four voice lanes at once, through two
 * state-variable sections in series. StartLanes and ComputeRamps load the gain and coefficient
 * ramps from the parameter block, and ProcessBlock then picks a Run instantiation that steps those
 * ramps once per frame. The ramps and the per-channel section states are members, so they carry
 * the signal from one block into the next.
 */
#include "SubRate/Components/Filter/FourPoleResonantFilterDsp.h"

#include "SubRate/Components/Filter/MultiModeFilterDispatch.h"

namespace Quorvane {

void FourPoleResonantFilterDsp::CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source)
{
    // The cast is unchecked, so the source must also be a FourPoleResonantFilterDsp.
    const auto& other = static_cast<const FourPoleResonantFilterDsp&>(source);
    CopyCommonLane(destinationLane, sourceLane, other);
    for (int channel = 0; channel < kChannels; ++channel) {
        mState1[channel].CopyLane(destinationLane, sourceLane, other.mState1[channel]);
        mState2[channel].CopyLane(destinationLane, sourceLane, other.mState2[channel]);
    }
    mSection1.CopyLane(destinationLane, sourceLane, other.mSection1);
    mSection2.CopyLane(destinationLane, sourceLane, other.mSection2);
}

void FourPoleResonantFilterDsp::ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                                             Float4)
{
    const auto& params = static_cast<const FourPoleResonantFilterAudioRateParams&>(block);
    // Mode, leak and channel count become template arguments, so the per-frame loop in Run does
    // not branch on them.
    DispatchMultiModeFilter(params.mode, params.resonanceBass, stereo,
                            [&]<int Mode, bool Leak, int Channels>() { Run<Mode, Leak, Channels>(frames); });
    // Run leaves the second channel's state alone in mono. Zeroing it here, in every lane, lets a
    // later stereo block start that channel from silence instead of from old filter memory.
    if (!stereo) {
        mState1[1] = MultiModeFilterSectionState{};
        mState2[1] = MultiModeFilterSectionState{};
    }
}

void FourPoleResonantFilterDsp::StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask)
{
    const auto& params = static_cast<const FourPoleResonantFilterAudioRateParams&>(block);
    StartGains(params, laneMask);
    mSection1.Start(params.section1, laneMask);
    mSection2.Start(params.section2, laneMask);
    // Without this the new voice would begin with the ringing that the lane's previous voice left
    // behind.
    for (int channel = 0; channel < kChannels; ++channel) {
        mState1[channel].Clear(laneMask);
        mState2[channel].Clear(laneMask);
    }
}

Float4 FourPoleResonantFilterDsp::ComputeRamps(const FilterBaseAudioRateParams& block, float fraction)
{
    const auto& params = static_cast<const FourPoleResonantFilterAudioRateParams&>(block);
    ComputeGainRamps(params, Float4(fraction));
    mSection1.Compute(params.section1, Float4(fraction));
    mSection2.Compute(params.section2, Float4(fraction));
    // A lane that either section marks as held is reported as held.
    return Or(params.section1.rampHoldMask, params.section2.rampHoldMask);
}

void FourPoleResonantFilterDsp::ClearLanes(const FilterBaseAudioRateParams& block)
{
    const auto& params = static_cast<const FourPoleResonantFilterAudioRateParams&>(block);
    mSection1.Clear(params.section1);
    mSection2.Clear(params.section2);
}

void FourPoleResonantFilterDsp::Reset()
{
    ResetGains();
    mSection1.Reset();
    mSection2.Reset();
}

template <int Mode, bool Leak, int Channels>
void FourPoleResonantFilterDsp::Run(Float4* frames)
{
    // Ramps and states are worked on as local copies, because writes through frames could alias
    // the Float4 members and force reloads. They must all be stored back after the loop, or the
    // next block would repeat this one's ramps and lose the filter memory.
    LaneRamp input = mInputGain;
    LaneRamp output = mOutputGain;
    MultiModeFilterSectionRamps first = mSection1;
    MultiModeFilterSectionRamps second = mSection2;
    MultiModeFilterSectionState state1[Channels];
    MultiModeFilterSectionState state2[Channels];
    for (int c = 0; c < Channels; ++c) {
        state1[c] = mState1[c];
        state2[c] = mState2[c];
    }
    const Float4 leak(kTightResonanceBassLeak);
    for (int f = 0; f < kBlockFrames; ++f) {
        input.Step();
        output.Step();
        first.Step();
        second.Step();
        // The output gain is applied ahead of the filter together with the input gain, so the
        // section states hold the signal already scaled by both.
        const Float4 gain = input.value * output.value * first.gain.value;
        const Float4 c1 = first.frequency.value;
        const Float4 d1 = first.damping.value;
        const Float4 h2 = second.gain.value;
        const Float4 c2 = second.frequency.value;
        const Float4 d2 = second.damping.value;
        for (int c = 0; c < Channels; ++c) {
            MultiModeFilterSectionState& s = state1[c];
            MultiModeFilterSectionState& t = state2[c];
            // The stride is 2 in mono as well: frame 3 of channel 1 is frames[7], and a mono run
            // leaves the odd entries untouched.
            Float4& sample = frames[2 * f + c];
            // Order matters: the high-pass uses both states of the previous frame, the band-pass
            // then uses the new high-pass, and the low-pass the new band-pass. From zero states
            // with c1 = 0.5, d1 = 1, no leak and a scaled input of 1, this gives 1, 0.5 and 0.25.
            const Float4 highPass = sample * gain - s.lowPass - d1 * s.bandPass;
            s.bandPass = (Leak ? leak * s.bandPass : s.bandPass) + c1 * highPass;
            s.lowPass = (Leak ? leak * s.lowPass : s.lowPass) + c1 * s.bandPass;
            const Float4 y1 = SectionOneOutput<Mode>(highPass, s);

            // Subtracting only the damping term first yields u, which equals highPass2 plus the
            // low-pass state before its update. Mode 0 outputs exactly that sum, so u must be
            // taken before t.lowPass changes.
            const Float4 u = y1 * h2 - d2 * t.bandPass;
            const Float4 highPass2 = u - t.lowPass;
            t.bandPass = (Leak ? leak * t.bandPass : t.bandPass) + c2 * highPass2;
            t.lowPass = (Leak ? leak * t.lowPass : t.lowPass) + c2 * t.bandPass;
            if constexpr (Mode == 0)
                sample = u;
            else if constexpr (Mode == 1)
                sample = highPass2;
            else if constexpr (Mode == 2)
                sample = t.bandPass;
            else
                sample = t.lowPass;
        }
    }
    for (int c = 0; c < Channels; ++c) {
        mState1[c] = state1[c];
        mState2[c] = state2[c];
    }
    mInputGain = input;
    mOutputGain = output;
    mSection1 = first;
    mSection2 = second;
}

} // namespace Quorvane
