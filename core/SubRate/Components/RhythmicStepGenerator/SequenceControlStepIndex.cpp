/*
 * Chooses by the fixed-range flag between constant bounds of 0 to 63 that ignore list edits and
 * the base class's handling, which follows the attached list and brackets its moves with a flag
 * the owner can query.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlStepIndex.h"

namespace Quorvane {

SequenceControlStepIndex::SequenceControlStepIndex(const char* name, bool fixedRange)
    : DynamicallyNullableObjectIndex(name, nullptr), mFixedRange(fixedRange)
{
    CreateModulationIntensityDescriptor();
    // Overrides are not reached while the base class is being constructed, so the range is
    // announced here, before 0 is set.
    if (mFixedRange) {
        RangeChanged();
        SetIndexValue(0);
    }
}

int SequenceControlStepIndex::GetNullIndex() const
{
    return mFixedRange ? 0 : DynamicallyNullableObjectIndex::GetNullIndex();
}

int SequenceControlStepIndex::GetMaximumIndex() const
{
    return mFixedRange ? kFixedMaximum : DynamicallyNullableObjectIndex::GetMaximumIndex();
}

void SequenceControlStepIndex::UpdateNullability()
{
    // A fixed index is set to its own value again and skips the base update, so it does not turn
    // null.
    if (mFixedRange) {
        SetIndexValue(GetIndexValue());
        return;
    }
    DynamicallyNullableObjectIndex::UpdateNullability();
}

void SequenceControlStepIndex::TargetChildAdded(Object* target, int index, int count)
{
    if (mFixedRange)
        return;
    // Must be up before the base call, since the index may change inside it.
    mFollowingList = true;
    DynamicallyNullableObjectIndex::TargetChildAdded(target, index, count);
    mFollowingList = false;
}

void SequenceControlStepIndex::TargetChildRemoved(Object* target, int index, int count)
{
    if (mFixedRange)
        return;
    mFollowingList = true;
    DynamicallyNullableObjectIndex::TargetChildRemoved(target, index, count);
    mFollowingList = false;
}

void SequenceControlStepIndex::TargetChildRearranged(Object* target, const std::vector<int>& newPositions)
{
    // Reordering steps leaves a fixed index at its number, so 5 stays 5.
    if (mFixedRange)
        return;
    mFollowingList = true;
    DynamicallyNullableObjectIndex::TargetChildRearranged(target, newPositions);
    mFollowingList = false;
}

} // namespace Quorvane
