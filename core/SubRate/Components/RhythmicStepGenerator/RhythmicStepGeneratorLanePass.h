#pragma once

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"

namespace Quorvane {

class TimingLane;
class VectorEGLane;

// One generator's one-lane passes over many states in a row, within one
// sub-rate pass (a performance's note envelopes, each a state of its own):
// RhythmicStepGenerator::ProcessLane for each state, with what holds for
// the whole run looked at once, when the run begins, instead of once a
// state. That is whether a lane slot is paused (a lane object is exchanged
// only while the sub-rate work is held, so no slot changes during the run),
// the value lanes in processing order, and the classes of the timing lane
// and of a lone value lane: a TimingLane and a lone VectorEGLane (the classic
// vector envelope's lanes) have their blocks called directly. One read cache
// is installed for the run and bound to each state's pass in turn; between
// the passes it serves nothing, as when no pass runs.
//
// Lives on the stack of one sub-rate pass, over a generator that is not
// edited while it lives. Audio side: no lock, no allocation, no system call.
class RhythmicStepGeneratorLanePass {
public:
    using Params = RhythmicStepGeneratorSubRateParams;

    explicit RhythmicStepGeneratorLanePass(RhythmicStepGenerator& generator);
    RhythmicStepGeneratorLanePass(const RhythmicStepGeneratorLanePass&) = delete;
    RhythmicStepGeneratorLanePass& operator=(const RhythmicStepGeneratorLanePass&) = delete;

    // generator.ProcessLane(data, state, lane), bit for bit.
    void ProcessLane(const ModulationSourceData& data, Params& state, int lane);

private:
    void RunLane(const ModulationSourceData& data, Params& state, int lane);

    RhythmicStepGenerator& mGenerator;
    RhythmicStepGeneratorReadCache mReads{RhythmicStepGeneratorReadCache::ForRun{}};
    bool mPaused;
    // The timing lane when it is a TimingLane, else null.
    TimingLane* mTiming = nullptr;
    // The value lane when it is the only one and a VectorEGLane, else null.
    VectorEGLane* mVector = nullptr;
    // The value lanes in processing order.
    int mLaneCount = 0;
    RhythmicStepGeneratorLaneBase* mLanes[RhythmicStepGeneratorLaneList::kOrderSize];
};

} // namespace Quorvane
