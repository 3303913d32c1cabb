#pragma once

namespace Quorvane {

class ModulationSourceData;
struct RhythmicStepGeneratorSubRateParams;

// What the Pitch lane asks of its generator's Sample lane: whether the
// sample step that the voice lane plays lets the Pitch lane set the voice's
// pitch (false only for a current step whose "Fixed Pitch" is "On"). The
// generator hands its Sample lane to the Pitch lane (PitchLane::
// SetSampleLane); without one the Pitch lane always applies.
//
// Sub-rate side: answered without lock, allocation or system call.
class SampleLanePitchPermission {
public:
    virtual ~SampleLanePitchPermission() = default;
    virtual bool AllowsPitchLane(const ModulationSourceData* voices, int lane,
                                 RhythmicStepGeneratorSubRateParams& state) = 0;
};

} // namespace Quorvane
