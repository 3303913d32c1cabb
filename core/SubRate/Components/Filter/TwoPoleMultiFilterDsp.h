#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/RampRule.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterAudioRateParams.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterDsp.h"

namespace Quorvane {

// The DSP of the multi filter: the two-pole section, its output the mix
// LP x low pass + HP x high pass + BP x band pass + Dry x gained input with
// the four weights ramped per frame (the block's mode byte is not used).
// Blocks are TwoPoleMultiFilterAudioRateParams. See FilterDspBase for the
// threading and storage rules.
class TwoPoleMultiFilterDsp : public TwoPoleResonantFilterDsp {
public:
    explicit TwoPoleMultiFilterDsp(float gainSplit) : TwoPoleResonantFilterDsp(gainSplit) {}

    void CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source) override;
    void ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                      Float4 activeLanes) override;
    void StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask) override;
    Float4 ComputeRamps(const FilterBaseAudioRateParams& block, float fraction) override;
    void Reset() override;

    // 0 low pass, 1 high pass, 2 band pass, 3 dry.
    const LaneRamp& GetWeight(int index) const { return mWeights[index & 3]; }

private:
    template <bool Leak, int Channels>
    void Run(Float4* frames);

    LaneRamp mWeights[4];
};

} // namespace Quorvane
