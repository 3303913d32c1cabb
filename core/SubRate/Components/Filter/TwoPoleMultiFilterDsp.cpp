/*
 * Runs one state-variable section per channel and mixes its low-pass, high-pass and band-pass
 * signals with the gained input through four ramped weights. StartLanes sets the weights of
 * starting lanes, ComputeRamps aims them at the block's weights, and ProcessBlock steps them frame
 * by frame inside Run. Gains, section ramps and integrator state belong to the base class, so the
 * other overrides call their base version first, while ProcessBlock replaces it.
 */
#include "SubRate/Components/Filter/TwoPoleMultiFilterDsp.h"

#include "SubRate/Components/Filter/MultiModeFilterSectionRamps.h"

namespace Quorvane {

void TwoPoleMultiFilterDsp::CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source)
{
    TwoPoleResonantFilterDsp::CopyLane(destinationLane, sourceLane, source);
    const auto& other = static_cast<const TwoPoleMultiFilterDsp&>(source);
    for (int i = 0; i < 4; ++i)
        mWeights[i].CopyLane(destinationLane, sourceLane, other.mWeights[i]);
}

void TwoPoleMultiFilterDsp::ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                                         Float4)
{
    const auto& params = static_cast<const TwoPoleMultiFilterAudioRateParams&>(block);
    // Chosen once per block and passed on as a template argument, so the frame loop has no test
    // for it; any value other than Tight runs without the leak.
    const bool leak = params.resonanceBass == static_cast<std::uint8_t>(MultiModeFilterResonanceBassType::Tight);
    if (stereo) {
        leak ? Run<true, 2>(frames) : Run<false, 2>(frames);
    } else {
        leak ? Run<true, 1>(frames) : Run<false, 1>(frames);
        // Run with one channel leaves the second channel's state untouched, so it is replaced
        // here; otherwise a later stereo block would continue from stale integrator values.
        mState[1] = MultiModeFilterSectionState{};
    }
}

void TwoPoleMultiFilterDsp::StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask)
{
    TwoPoleResonantFilterDsp::StartLanes(block, laneMask);
    const auto& params = static_cast<const TwoPoleMultiFilterAudioRateParams&>(block);
    // Indices 0 to 3 must keep the same meaning here, in ComputeRamps and in Run, or a weight
    // would scale the wrong signal.
    mWeights[0].Start(laneMask, params.lowPassWeight);
    mWeights[1].Start(laneMask, params.highPassWeight);
    mWeights[2].Start(laneMask, params.bandPassWeight);
    mWeights[3].Start(laneMask, params.dryWeight);
}

Float4 TwoPoleMultiFilterDsp::ComputeRamps(const FilterBaseAudioRateParams& block, float fraction)
{
    const Float4 held = TwoPoleResonantFilterDsp::ComputeRamps(block, fraction);
    const auto& params = static_cast<const TwoPoleMultiFilterAudioRateParams&>(block);
    const Float4 common(fraction);
    mWeights[0].Compute(params.lowPassWeight, common);
    mWeights[1].Compute(params.highPassWeight, common);
    mWeights[2].Compute(params.bandPassWeight, common);
    mWeights[3].Compute(params.dryWeight, common);
    return held;
}

void TwoPoleMultiFilterDsp::Reset()
{
    TwoPoleResonantFilterDsp::Reset();
    for (LaneRamp& weight : mWeights)
        weight.increment = Float4(0.0f);
}

template <bool Leak, int Channels>
void TwoPoleMultiFilterDsp::Run(Float4* frames)
{
    // Ramps and states are worked on as local copies and written back after the loop; one missing
    // from the write-back would begin the next block at its old value.
    LaneRamp input = mInputGain;
    LaneRamp output = mOutputGain;
    MultiModeFilterSectionRamps section = mSection;
    LaneRamp lowPass = mWeights[0];
    LaneRamp highPass = mWeights[1];
    LaneRamp bandPass = mWeights[2];
    LaneRamp dry = mWeights[3];
    MultiModeFilterSectionState state[Channels];
    for (int c = 0; c < Channels; ++c)
        state[c] = mState[c];
    const Float4 leak(kTightResonanceBassLeak);
    for (int f = 0; f < kBlockFrames; ++f) {
        input.Step();
        output.Step();
        section.Step();
        lowPass.Step();
        highPass.Step();
        bandPass.Step();
        dry.Step();
        const Float4 gain = input.value * output.value * section.gain.value;
        const Float4 frequency = section.frequency.value;
        const Float4 damping = section.damping.value;
        for (int c = 0; c < Channels; ++c) {
            MultiModeFilterSectionState& s = state[c];
            // The stride is 2 in mono as well: frame 3 is read at index 6, and index 7 is its
            // second channel, which mono leaves alone.
            Float4& sample = frames[2 * f + c];
            const Float4 gained = gain * sample;
            // Uses both integrators as the previous frame left them. With gained 1, empty
            // integrators, frequency 0.5 and no leak, high is 1, the band pass becomes 0.5 and the
            // low pass 0.25, since it takes the band pass just updated.
            const Float4 high = gained - s.lowPass - damping * s.bandPass;
            s.bandPass = (Leak ? leak * s.bandPass : s.bandPass) + frequency * high;
            s.lowPass = (Leak ? leak * s.lowPass : s.lowPass) + frequency * s.bandPass;
            // Overwrites the input in place, which is why the dry part comes from `gained`; dry
            // therefore carries the input, output and section gains too.
            sample = lowPass.value * s.lowPass + highPass.value * high + bandPass.value * s.bandPass +
                     dry.value * gained;
        }
    }
    for (int c = 0; c < Channels; ++c)
        mState[c] = state[c];
    mInputGain = input;
    mOutputGain = output;
    mSection = section;
    mWeights[0] = lowPass;
    mWeights[1] = highPass;
    mWeights[2] = bandPass;
    mWeights[3] = dry;
}

} // namespace Quorvane
