#pragma once

#include <type_traits>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterDspBase.h"
#include "SubRate/Components/Filter/RampRule.h"
#include "SubRate/Components/Filter/VantrelFilterAudioRateParams.h"

namespace Quorvane {

// The DSP of "LPF Vantrel Rev. 3": a four-stage transistor-ladder low pass
// with resonance feedback, run at four times the audio rate. Each input frame
// is interpolated into four sub-samples by a polyphase filter, each
// sub-sample passes the nonlinear ladder, and the four results are decimated
// back to one frame, followed by a DC blocker. The interpolation and
// decimation histories make the output lag the input by a few frames. All
// four lanes are processed alike (the active-lane mask is not used).
// Everything runs on the synthesis thread of the vector, as FilterDspBase
// says.
class VantrelRev3FilterDsp final : public FilterDspBase {
public:
    static constexpr float kInputGain = 24.768f;
    static constexpr float kOutputGain = 0.059200409f;
    // 440 Hz as a fraction of the four-times rate, 192000 Hz.
    static constexpr float kFrequencyScale = 0.0022916666f;
    static constexpr float kDcInputScale = 0.99952757f;
    static constexpr float kDcPole = 0.99905515f;

    // Per channel: the input history, the decimator's delay lines (one per
    // sub-sample phase), the DC blocker and the ladder.
    static constexpr int kHistory = 7;
    static constexpr int kStatesPerChannel = kHistory + 4 * kHistory + 2 + 5;

    explicit VantrelRev3FilterDsp(float gainSplit) : FilterDspBase(gainSplit) {}

    void CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source) override;
    void ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                      Float4 activeLanes) override;
    void StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask) override;
    Float4 ComputeRamps(const FilterBaseAudioRateParams& block, float fraction) override;
    void ClearLanes(const FilterBaseAudioRateParams& block) override;
    void Reset() override;

    const LaneRamp& GetNote() const { return mNote; }
    const LaneRamp& GetResonance() const { return mResonance; }
    // Every state vector of a channel (0 or 1), kStatesPerChannel of them.
    const Float4* GetChannelStates(int channel) const { return mChannels[channel & 1].words; }

    // The saturating stage function x (x^4 + 105 x^2 + 945) / (15 x^4 + 420 x^2 + 945).
    static Float4 Saturate(Float4 x)
    {
        const Float4 x2 = x * x;
        const Float4 x4 = x2 * x2;
        return x * (x4 + Float4(105.0f) * x2 + Float4(945.0f))
            / (Float4(15.0f) * x4 + Float4(420.0f) * x2 + Float4(945.0f));
    }

    // Per lane from the cutoff note and resonance: the stage coefficient u,
    // the feedback all-pass coefficient g and the feedback amount K.
    struct LadderCoefficients {
        Float4 stage;
        Float4 allPass;
        Float4 feedback;
    };
    static LadderCoefficients ComputeLadderCoefficients(Float4 note, Float4 resonance);

private:
    enum : int {
        kInputHistory = 0,
        kDelayLines = kInputHistory + kHistory,
        kDcInput = kDelayLines + 4 * kHistory,
        kDcOutput,
        kFeedbackState,
        kStage1,
        kStage2,
        kStage3,
        kStage4,
    };
    struct ChannelState {
        Float4 words[kStatesPerChannel];
    };
    static_assert(kStage4 + 1 == kStatesPerChannel);

    LaneRamp mNote;
    LaneRamp mResonance;
    ChannelState mChannels[2];
};

static_assert(std::is_trivially_destructible_v<VantrelRev3FilterDsp>);
static_assert(std::is_trivially_destructible_v<VantrelFilterAudioRateParams>);

} // namespace Quorvane
