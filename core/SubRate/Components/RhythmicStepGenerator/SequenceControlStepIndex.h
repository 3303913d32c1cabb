#pragma once

#include "Parameter/ObjectIndex.h"

namespace Quorvane {

// One step index of a sequence control ("Start Step", "End Step", "Loop
// Start Step", "Loop End Step"): an index into the control's attached step
// list, modulatable per voice lane.
//
// A lane's index ranges over its list (0 to count - 1) and is -1 exactly
// while the list is absent or empty. The master control's index has the
// fixed range 0 .. 63 and is never -1, whatever list it is pointed at.
//
// Threads: control side, as every object index.
class SequenceControlStepIndex : public DynamicallyNullableObjectIndex {
public:
    static constexpr int kFixedMaximum = 63;

    // `name` must outlive the index.
    SequenceControlStepIndex(const char* name, bool fixedRange);

    bool IsFixedRange() const { return mFixedRange; }
    // Null: -1. Plain: the clipped value.
    bool IsNull() const { return GetIntValue() < 0; }
    // True while the index moves with its list's children (insertions,
    // removals, rearrangements): the owner's constraints stay out of such
    // moves, which keep the indexes' order by themselves.
    bool IsFollowingList() const { return mFollowingList; }

    int GetNullIndex() const override;
    int GetMaximumIndex() const override;
    void UpdateNullability() override;
    void TargetChildAdded(Object* target, int index, int count) override;
    void TargetChildRemoved(Object* target, int index, int count) override;
    void TargetChildRearranged(Object* target, const std::vector<int>& newPositions) override;

private:
    bool mFixedRange = false;
    bool mFollowingList = false;
};

} // namespace Quorvane
