/*
 * Filters a block of frames in place through one state-variable section per channel. StartLanes
 * loads the ramps of new lanes and clears their integrators, ComputeRamps aims the ramps at the
 * block's targets, and ProcessBlock selects the Run variant that steps them frame by frame. Ramps
 * and integrators persist in members between blocks, so CopyLane has to move both for a voice to
 * continue in another lane.
 */
#include "SubRate/Components/Filter/TwoPoleResonantFilterDsp.h"

#include "SubRate/Components/Filter/MultiModeFilterDispatch.h"

namespace Quorvane {

void TwoPoleResonantFilterDsp::CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source)
{
    const auto& other = static_cast<const TwoPoleResonantFilterDsp&>(source);
    CopyCommonLane(destinationLane, sourceLane, other);
    for (int channel = 0; channel < kChannels; ++channel)
        mState[channel].CopyLane(destinationLane, sourceLane, other.mState[channel]);
    mSection.CopyLane(destinationLane, sourceLane, other.mSection);
}

void TwoPoleResonantFilterDsp::ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                                            Float4)
{
    const auto& params = static_cast<const TwoPoleResonantFilterAudioRateParams&>(block);
    // Turns the run-time mode, resonance bass and channel count into template arguments, so Run
    // has no branches on them inside its frame loop.
    DispatchMultiModeFilter(params.mode, params.resonanceBass, stereo,
                            [&]<int Mode, bool Leak, int Channels>() { Run<Mode, Leak, Channels>(frames); });
    // A mono run does not touch the second channel; a fresh state keeps old integrator values out
    // of the next stereo block.
    if (!stereo)
        mState[1] = MultiModeFilterSectionState{};
}

void TwoPoleResonantFilterDsp::StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask)
{
    const auto& params = static_cast<const TwoPoleResonantFilterAudioRateParams&>(block);
    StartGains(params, laneMask);
    mSection.Start(params.section, laneMask);
    // Both channels are cleared whatever the channel count, so a new voice does not inherit the
    // ringing of the lane's previous one.
    for (auto& state : mState)
        state.Clear(laneMask);
}

Float4 TwoPoleResonantFilterDsp::ComputeRamps(const FilterBaseAudioRateParams& block, float fraction)
{
    const auto& params = static_cast<const TwoPoleResonantFilterAudioRateParams&>(block);
    ComputeGainRamps(params, Float4(fraction));
    mSection.Compute(params.section, Float4(fraction));
    // Hands the caller the lanes marked for ramp hold in the block.
    return params.section.rampHoldMask;
}

void TwoPoleResonantFilterDsp::ClearLanes(const FilterBaseAudioRateParams& block)
{
    mSection.Clear(static_cast<const TwoPoleResonantFilterAudioRateParams&>(block).section);
}

void TwoPoleResonantFilterDsp::Reset()
{
    ResetGains();
    mSection.Reset();
}

template <int Mode, bool Leak, int Channels>
void TwoPoleResonantFilterDsp::Run(Float4* frames)
{
    LaneRamp input = mInputGain;
    LaneRamp output = mOutputGain;
    MultiModeFilterSectionRamps section = mSection;
    MultiModeFilterSectionState state[Channels];
    for (int c = 0; c < Channels; ++c)
        state[c] = mState[c];
    const Float4 leak(kTightResonanceBassLeak);
    for (int f = 0; f < kBlockFrames; ++f) {
        // Ramps advance once per frame, before use and outside the channel loop, so both channels
        // get identical gain and coefficients.
        input.Step();
        output.Step();
        section.Step();
        const Float4 gain = input.value * output.value * section.gain.value;
        const Float4 frequency = section.frequency.value;
        const Float4 damping = section.damping.value;
        for (int c = 0; c < Channels; ++c) {
            MultiModeFilterSectionState& s = state[c];
            Float4& sample = frames[2 * f + c];
            // Must come before the integrator updates, as it needs last frame's low pass and band
            // pass.
            const Float4 highPass = sample * gain - s.lowPass - damping * s.bandPass;
            // The leak scales the stored value and not the new contribution; the low pass below
            // then integrates the band pass already updated here.
            s.bandPass = (Leak ? leak * s.bandPass : s.bandPass) + frequency * highPass;
            s.lowPass = (Leak ? leak * s.lowPass : s.lowPass) + frequency * s.bandPass;
            // The input slot is overwritten with the output, combining this frame's high pass with
            // the integrators after their update.
            sample = SectionOneOutput<Mode>(highPass, s);
        }
    }
    for (int c = 0; c < Channels; ++c)
        mState[c] = state[c];
    mInputGain = input;
    mOutputGain = output;
    mSection = section;
}

} // namespace Quorvane
