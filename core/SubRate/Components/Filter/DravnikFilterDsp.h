#pragma once

#include <type_traits>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/DravnikFilterAudioRateParams.h"
#include "SubRate/Components/Filter/FilterDspBase.h"
#include "SubRate/Components/Filter/RampRule.h"

namespace Quorvane {

// The DSP of "LPF Dravnik": four identical one-pole low passes in series
// with a resonance feedback from the last stage through a first-order
// all-pass and a saturator (tanh(4 f) / 4 up to |f| = 1, linear beyond).
// Lanes outside the active-lane mask given to ProcessBlock feed back without
// saturation. ProcessBlocks runs several vectors' loops side by side, with
// the same arithmetic per vector. Everything runs on the synthesis thread of the vector, as
// FilterDspBase says.
class DravnikFilterDsp final : public FilterDspBase {
public:
    // Input and output factors of the "Gain" select 0 ... 3.
    static constexpr float kInputGains[4] = {1.0f, 0.68f, 0.34f, 0.17f};
    static constexpr float kOutputGains[4] = {1.0f, 1.470588f, 2.079726f, 2.941176f};

    // Four mono loops or two stereo ones (four chains either way) keep the
    // core busy; more would spill the state out of the registers.
    static constexpr int kMonoRunWidth = 4;
    static constexpr int kStereoRunWidth = 2;

    explicit DravnikFilterDsp(float gainSplit) : FilterDspBase(gainSplit) {}

    void CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source) override;
    void ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                      Float4 activeLanes) override;
    // Every pass's DSP must be a Dravnik DSP. Mono passes go four at a time,
    // stereo ones (two chains each already) two at a time.
    void ProcessBlocks(const FilterDspPass* passes, int count, bool stereo) override;
    int GetRunWidth() const override { return kMonoRunWidth; }
    void StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask) override;
    Float4 ComputeRamps(const FilterBaseAudioRateParams& block, float fraction) override;
    void ClearLanes(const FilterBaseAudioRateParams& block) override;
    void Reset() override;

    const LaneRamp& GetStage() const { return mStage; }
    const LaneRamp& GetAllPass() const { return mAllPass; }
    const LaneRamp& GetFeedback() const { return mFeedback; }
    const LaneRamp& GetCompensation() const { return mCompensation; }

private:
    struct ChannelState {
        Float4 allPass;
        Float4 stage1;
        Float4 stage2;
        Float4 stage3;
        Float4 stage4;
    };

    // The frame loop of `Count` passes at once; their chains are independent
    // and interleaved frame by frame.
    template <int Count, bool Stereo>
    static void Filter(const FilterDspPass* passes);
    template <bool Stereo>
    static void FilterRun(const FilterDspPass* passes, int count);

    LaneRamp mStage;
    LaneRamp mAllPass;
    LaneRamp mFeedback;
    LaneRamp mCompensation;
    ChannelState mChannels[2];
};

static_assert(std::is_trivially_destructible_v<DravnikFilterDsp>);
static_assert(std::is_trivially_destructible_v<DravnikFilterAudioRateParams>);

} // namespace Quorvane
