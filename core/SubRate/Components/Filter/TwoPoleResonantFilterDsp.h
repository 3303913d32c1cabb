#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterDspBase.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionRamps.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterAudioRateParams.h"

namespace Quorvane {

// The DSP of the two-pole resonant models: one state-variable section
// (band-pass and low-pass integrators) whose output is chosen by the
// block's mode. Blocks are TwoPoleResonantFilterAudioRateParams. See
// FilterDspBase for the threading and storage rules.
class TwoPoleResonantFilterDsp : public FilterDspBase {
public:
    explicit TwoPoleResonantFilterDsp(float gainSplit) : FilterDspBase(gainSplit) {}

    void CopyLane(int destinationLane, int sourceLane, const FilterDspBase& source) override;
    void ProcessBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                      Float4 activeLanes) override;
    void StartLanes(const FilterBaseAudioRateParams& block, Float4 laneMask) override;
    Float4 ComputeRamps(const FilterBaseAudioRateParams& block, float fraction) override;
    void ClearLanes(const FilterBaseAudioRateParams& block) override;
    void Reset() override;

    const MultiModeFilterSectionState& GetState(int channel) const { return mState[channel & 1]; }
    const MultiModeFilterSectionRamps& GetSection() const { return mSection; }

protected:
    MultiModeFilterSectionState mState[kChannels];
    MultiModeFilterSectionRamps mSection;

private:
    template <int Mode, bool Leak, int Channels>
    void Run(Float4* frames);
};

} // namespace Quorvane
