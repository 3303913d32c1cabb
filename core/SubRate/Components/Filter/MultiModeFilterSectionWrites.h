#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionAudioRateParams.h"

namespace Quorvane {

// How the sub-rate side of the section models writes computed coefficients
// into a block's section. Sub-rate pass; no allocation.
namespace MultiModeFilterSectionWrites {

// The start values of the lanes of `laneMask`; other lanes keep theirs.
inline void WriteStart(MultiModeFilterSectionAudioRateParams& section, const MultiModeSectionCoefficients& values,
                       Float4 laneMask)
{
    section.startFrequency = Select(laneMask, values.frequency, section.startFrequency);
    section.startDamping = Select(laneMask, values.damping, section.startDamping);
    section.startGain = Select(laneMask, values.gain, section.startGain);
}

// The targets and the ramp-hold mask of all four lanes; with `asStart`
// the targets also become the start values of the `activeLanes`.
inline void WriteTargets(MultiModeFilterSectionAudioRateParams& section, const MultiModeSectionCoefficients& values,
                         Float4 activeLanes, bool asStart)
{
    section.targetFrequency = values.frequency;
    section.targetDamping = values.damping;
    section.targetGain = values.gain;
    section.rampHoldMask = values.rampHoldMask;
    if (asStart)
        WriteStart(section, values, activeLanes);
}

} // namespace MultiModeFilterSectionWrites

} // namespace Quorvane
