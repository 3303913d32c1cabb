#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterDspBase.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionRamps.h"

namespace Quorvane {

// The DSP of the four-pole resonant models: two state-variable sections in
// series, both with the block's mode. The second section's band reject
// adds the low-pass state of the frame before (unlike the first, which adds
// the updated one); both forms belong to the model. Blocks are
// FourPoleResonantFilterAudioRateParams. See FilterDspBase for the
// threading and storage rules.
class FourPoleResonantFilterDsp : public FilterDspBase {
public:
    explicit FourPoleResonantFilterDsp(float gainSplit) : FilterDspBase(gainSplit) {}

    void CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source) override;
    void ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                      Float4 activeLanes) override;
    void StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask) override;
    Float4 ComputeRamps(const FilterBaseAudioRateParams& block, float fraction) override;
    void ClearLanes(const FilterBaseAudioRateParams& block) override;
    void Reset() override;

    const MultiModeFilterSectionState& GetState(int section, int channel) const
    {
        return section == 0 ? mState1[channel & 1] : mState2[channel & 1];
    }
    const MultiModeFilterSectionRamps& GetSection(int section) const { return section == 0 ? mSection1 : mSection2; }

private:
    template <int Mode, bool Leak, int Channels>
    void Run(Float4* frames);

    MultiModeFilterSectionState mState1[kChannels];
    MultiModeFilterSectionRamps mSection1;
    MultiModeFilterSectionState mState2[kChannels];
    MultiModeFilterSectionRamps mSection2;
};

} // namespace Quorvane
