#pragma once

#include "Parameter/IntParameter.h"
#include "Parameter/ModulationSourceData.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

class RhythmicStepGeneratorLaneBase;

// The base of every step of a step-generator lane. Its first child is
// "Probability" (whole percent 0 .. 100, default 100, modulatable; stored as
// the step message's `probability_unsigned_percent`); each step kind adds
// its own parameters after it. A step knows the lane that owns it.
//
// Threads: control side for edits; the sub-rate side reads the values.
class RhythmicStepGeneratorStepBase : public ServerObject {
public:
    static constexpr int kDefaultProbability = 100;

    // `name` must outlive the step (the step lists use the group names).
    RhythmicStepGeneratorStepBase(const char* name, RhythmicStepGeneratorLaneBase* lane);

    IntParameter& GetProbability() { return mProbability; }
    // "Probability" for one voice lane, with its modulations.
    int GetProbabilityForLane(const ModulationSourceData* voices, int lane) const;
    RhythmicStepGeneratorLaneBase* GetLane() const { return mLane; }

private:
    RhythmicStepGeneratorLaneBase* mLane;
    IntParameter mProbability;
};

} // namespace Quorvane
