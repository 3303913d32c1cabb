#pragma once

#include <type_traits>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterDspBase.h"
#include "SubRate/Components/Filter/RampRule.h"
#include "SubRate/Components/Filter/ZR90FilterCommonAudioRateParams.h"

namespace Quorvane {

// Input and output factors of the "Gain" select 0 ... 3 of one ZR-90 model.
struct ZR90GainFactors {
    float input[4];
    float output[4];
};

// The DSP of the ZR-90 models: a linear pre-filter, a saturating shaper and
// a resonance path that feeds the shaper's output back through a one-pole
// high pass and low pass. Lanes outside the active-lane mask given to
// ProcessBlock produce 0. Everything runs on the synthesis thread of the
// vector, as FilterDspBase says.
class ZR90FilterDspBase : public FilterDspBase {
public:
    static const ZR90GainFactors kHighPassGains;
    static const ZR90GainFactors kLowPassGains;

    void CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source) override;
    void StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask) override;
    Float4 ComputeRamps(const FilterBaseAudioRateParams& block, float fraction) override;
    void ClearLanes(const FilterBaseAudioRateParams& block) override;
    void Reset() override;

    const LaneRamp& GetPitchIndex() const { return mPitchIndex; }
    const LaneRamp& GetFeedback() const { return mFeedback; }
    // The fed-back signal of a channel (0 or 1).
    Float4 GetFeedbackSignal(int channel) const { return mChannels[channel & 1].fedBack; }

protected:
    struct ChannelState {
        Float4 feedbackHighPassInput;
        Float4 feedbackHighPassOutput;
        Float4 fedBack;
        Float4 preFilter1;
        Float4 preFilter2;
    };

    ZR90FilterDspBase(float gainSplit, const ZR90GainFactors& gains) : FilterDspBase(gainSplit), mGains(&gains) {}

    template <bool HighPass>
    void Process(const ZR90FilterCommonAudioRateParams& block, Float4* frames, bool stereo, Float4 activeLanes);

    const ZR90GainFactors* mGains;
    LaneRamp mPitchIndex;
    LaneRamp mFeedback;
    ChannelState mChannels[2];
};

// "HPF ZR-90": one one-pole high pass before the shaper.
class ZR90HighPassFilterDsp final : public ZR90FilterDspBase {
public:
    explicit ZR90HighPassFilterDsp(float gainSplit) : ZR90FilterDspBase(gainSplit, kHighPassGains) {}
    void ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                      Float4 activeLanes) override;
};

// "LPF ZR-90": two one-pole low passes before the shaper.
class ZR90LowPassFilterDsp final : public ZR90FilterDspBase {
public:
    explicit ZR90LowPassFilterDsp(float gainSplit) : ZR90FilterDspBase(gainSplit, kLowPassGains) {}
    void ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                      Float4 activeLanes) override;
};

static_assert(std::is_trivially_destructible_v<ZR90HighPassFilterDsp>);
static_assert(std::is_trivially_destructible_v<ZR90LowPassFilterDsp>);
static_assert(std::is_trivially_destructible_v<ZR90FilterCommonAudioRateParams>);

} // namespace Quorvane
