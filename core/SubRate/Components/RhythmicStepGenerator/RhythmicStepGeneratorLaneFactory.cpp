#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"

#include <array>

namespace Quorvane {

namespace {

using Kinds = std::array<RhythmicStepGeneratorLaneKind, RhythmicStepGeneratorLaneFactory::kTypeCount>;

// The lane kinds by type: 0 Off, 1 RV3 and 2 RB7 (no lane objects of their
// own), 3 Sample, 4 Pitch, 5 Step Sequencer, 6 Vector EG, 7 Volume, 8 Gate,
// 9 Shape, 10 Fixed Mod Pitch, 11 Fixed Mod Step Sequencer. None is built
// in: RegisterRhythmicStepGeneratorLanes enters the lane classes.
Kinds BuiltInKinds()
{
    Kinds kinds{};
    return kinds;
}

RhythmicStepGeneratorTimingLaneKind BuiltInTimingLaneKind()
{
    return RhythmicStepGeneratorTimingLaneKind{};
}

Kinds& CurrentKinds()
{
    static Kinds kinds = BuiltInKinds();
    return kinds;
}

RhythmicStepGeneratorTimingLaneKind& CurrentTimingLaneKind()
{
    static RhythmicStepGeneratorTimingLaneKind kind = BuiltInTimingLaneKind();
    return kind;
}

// A lane frame of a kind that has no lane class.
class PlainLane final : public RhythmicStepGeneratorLaneBase {
public:
    PlainLane(const char* name, int stateIndex, bool loopOnly) : RhythmicStepGeneratorLaneBase(name, stateIndex, loopOnly)
    {
    }
};

constexpr int kTimingStateIndex = 7;

} // namespace

RhythmicStepGeneratorLaneKind RhythmicStepGeneratorLaneFactory::GetKind(int type)
{
    if (type < 0 || type >= kTypeCount)
        return RhythmicStepGeneratorLaneKind{};
    if (type <= 2)
        type = kVolumeType;
    return CurrentKinds()[static_cast<std::size_t>(type)];
}

void RhythmicStepGeneratorLaneFactory::SetKind(int type, const RhythmicStepGeneratorLaneKind& kind)
{
    if (type < 0 || type >= kTypeCount)
        return;
    CurrentKinds()[static_cast<std::size_t>(type)] = kind;
}

void RhythmicStepGeneratorLaneFactory::ResetKinds()
{
    CurrentKinds() = BuiltInKinds();
    CurrentTimingLaneKind() = BuiltInTimingLaneKind();
}

RhythmicStepGeneratorLaneBase* RhythmicStepGeneratorLaneFactory::CreateLane(int type, int stateIndex, bool loopOnly)
{
    const RhythmicStepGeneratorLaneKind kind = GetKind(type);
    if (kind.create != nullptr) {
        if (RhythmicStepGeneratorLaneBase* lane = kind.create(stateIndex, loopOnly))
            return lane;
    }
    return new PlainLane("Object", stateIndex, loopOnly);
}

const RhythmicStepGeneratorTimingLaneKind& RhythmicStepGeneratorLaneFactory::GetTimingLaneKind()
{
    return CurrentTimingLaneKind();
}

void RhythmicStepGeneratorLaneFactory::SetTimingLaneKind(const RhythmicStepGeneratorTimingLaneKind& kind)
{
    CurrentTimingLaneKind() = kind;
}

RhythmicStepGeneratorLaneBase* RhythmicStepGeneratorLaneFactory::CreateTimingLane(bool loopOnly)
{
    const RhythmicStepGeneratorTimingLaneKind& kind = CurrentTimingLaneKind();
    if (kind.create != nullptr) {
        if (RhythmicStepGeneratorLaneBase* lane = kind.create(loopOnly))
            return lane;
    }
    return new PlainLane("Timing Lane", kTimingStateIndex, loopOnly);
}

} // namespace Quorvane
