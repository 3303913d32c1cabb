#include "SubRate/Components/Filter/DravnikFilterDsp.h"

#include "SubRate/Components/Filter/DravnikFilterTables.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterTableLookup.h"

namespace Quorvane {

namespace {

int GainIndex(const DravnikFilterAudioRateParams& block)
{
    return block.gainSelect > 3 ? 3 : block.gainSelect;
}

} // namespace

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
    StartGains(params, laneMask, kInputGains[gain], kOutputGains[gain]);
    mStage.Start(laneMask, params.start.stage);
    mAllPass.Start(laneMask, params.start.allPass);
    mFeedback.Start(laneMask, params.start.feedback);
    mCompensation.Start(laneMask, params.start.compensation);
    for (ChannelState& channel : mChannels) {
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
    const Float4 held = Select(params.rampHoldMask, Float4(1.0f / 64.0f), shared);
    ComputeGainRamps(params, shared, kInputGains[gain], kOutputGains[gain]);
    mStage.Compute(params.target.stage, held);
    mAllPass.Compute(params.target.allPass, held);
    mFeedback.Compute(params.target.feedback, held);
    mCompensation.Compute(params.target.compensation, shared);
    return params.rampHoldMask;
}

void DravnikFilterDsp::ClearLanes(const FilterBaseAudioRateParams& block)
{
    const Float4 mask = static_cast<const DravnikFilterAudioRateParams&>(block).rampHoldMask;
    mStage.ClearIncrement(mask);
    mAllPass.ClearIncrement(mask);
    mFeedback.ClearIncrement(mask);
}

void DravnikFilterDsp::Reset()
{
    ResetGains();
    mStage.increment = Float4(0.0f);
    mAllPass.increment = Float4(0.0f);
    mFeedback.increment = Float4(0.0f);
    mCompensation.increment = Float4(0.0f);
}

void DravnikFilterDsp::ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                                    Float4 activeLanes)
{
    const float* saturation = DravnikFilterTables::Get().saturation.data();
    const int channels = stereo ? 2 : 1;
    const Float4 one(1.0f);
    for (int frame = 0; frame < kBlockFrames; ++frame) {
        mStage.Step();
        mAllPass.Step();
        mFeedback.Step();
        mCompensation.Step();
        mInputGain.Step();
        mOutputGain.Step();
        const Float4 a = mStage.value;
        const Float4 b = mAllPass.value;
        const Float4 outputGain = mCompensation.value * mOutputGain.value;
        for (int c = 0; c < channels; ++c) {
            ChannelState& state = mChannels[c];
            Float4& sample = frames[2 * frame + c];
            const Float4 next = state.stage4 + b * state.allPass;
            const Float4 f = mFeedback.value * (state.allPass - b * next);
            state.allPass = next;
            const Float4 position = And(activeLanes, Min(Abs(f), one) * Float4(2000.0f));
            const Float4 z = f * InterpolateTable(saturation, DravnikFilterTables::kSaturationEntries, position);
            const Float4 u = mInputGain.value * sample - z;
            state.stage1 = u + a * (state.stage1 - u);
            state.stage2 = state.stage1 + a * (state.stage2 - state.stage1);
            state.stage3 = state.stage2 + a * (state.stage3 - state.stage2);
            state.stage4 = state.stage3 + a * (state.stage4 - state.stage3);
            sample = outputGain * state.stage4;
        }
    }
    if (!stereo)
        mChannels[1] = ChannelState{};
}

} // namespace Quorvane
