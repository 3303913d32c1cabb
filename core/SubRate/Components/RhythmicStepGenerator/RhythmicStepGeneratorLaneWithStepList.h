#pragma once

#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

// A lane with a list of steps: the lane frame plus the child "Step List"
// (StepList, a SequenceControlledStepListOf<its step kind>), to which the
// sequence control is attached, so its step indexes range over the steps.
// Stored as Msg through TypedStorableObjectBase: the concrete lane writes
// and reads its message (Store, Recall), the steps through the list's
// WriteSteps and ReadSteps. A lane reads its steps before its sequence
// control, so that the stored step indexes find their steps.
template <class StepList, class Msg>
class RhythmicStepGeneratorLaneWithStepList : public TypedStorableObjectBase<Msg, RhythmicStepGeneratorLaneBase> {
    using Base = TypedStorableObjectBase<Msg, RhythmicStepGeneratorLaneBase>;

public:
    RhythmicStepGeneratorLaneWithStepList(const char* name, int stateIndex, bool loopOnly)
        : Base(name, stateIndex, loopOnly), mStepList(this->GetSequenceControl(), this)
    {
        this->AddChildObject(&mStepList);
        this->GetSequenceControl().AttachStepList(&mStepList);
    }

    StepList& GetSteps() { return mStepList; }

    DynamicSizeObjectGroupBase* GetStepList() override { return &mStepList; }
    SequenceControlledStepList* GetSequencedStepList() override { return &mStepList; }
    const SequenceControlledStepList* GetSequencedStepListConst() const override { return &mStepList; }
    int GetStepCount() const override { return const_cast<StepList&>(mStepList).GetStepCount(); }

private:
    StepList mStepList;
};

} // namespace Quorvane
