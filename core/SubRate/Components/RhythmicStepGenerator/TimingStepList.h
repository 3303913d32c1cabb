#pragma once

#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"

namespace Quorvane {

// The timing lane's "Step List": at most 64 TimingSteps, each knowing the
// lane.
class TimingStepList : public SequenceControlledStepListOf<TimingStep> {
public:
    using SequenceControlledStepListOf<TimingStep>::SequenceControlledStepListOf;
};

} // namespace Quorvane
