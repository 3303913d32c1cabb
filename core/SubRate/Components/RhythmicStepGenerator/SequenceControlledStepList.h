#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "Parameter/ModulationSourceData.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRecord.h"

namespace Quorvane {

class RhythmicStepGeneratorLaneBase;
class SequenceControl;
struct RhythmicStepGeneratorSubRateParams;

// The sequenced side of a lane's step list: whether the lane follows the
// master sequence, the lane's own sequence control, the generator's master
// sequence control and the owning lane; and the two sequence moves every
// lane makes with its record: starting its sequence for a note and
// choosing its next step, each with the probability draws of the steps.
//
// Draws advance the state's first random seed (seed × 196314165 +
// 907633515, read as a signed fraction r in [-1, 1)). Starting keeps the
// initial step unless its probability is below integer((r + 1) × 49.9),
// when the next step is chosen instead. Choosing tries up to three times:
// a step with probability 0 is passed over (kept on the third try); any
// other is kept when its probability is at least integer(r × 50.1 + 50.1),
// or on the third try. A step the list does not hold counts as 100. A
// "Solo Step Index" other than -1 replaces the choice (capped to the list).
//
// Threads: the flag and the controls are set on the control side; the
// moves run on the sub-rate side without lock or allocation.
class SequenceControlledStepList {
public:
    SequenceControlledStepList(SequenceControl& control, RhythmicStepGeneratorLaneBase* lane)
        : mSequenceControl(&control), mLane(lane)
    {
    }
    virtual ~SequenceControlledStepList() = default;

    void SetFollowMaster(bool follow) { mFollowMaster.store(follow, std::memory_order_release); }
    bool IsFollowingMaster() const { return mFollowMaster.load(std::memory_order_acquire); }
    virtual DynamicSizeObjectGroupBase& GetStepGroup() = 0;

    SequenceControl& GetSequenceControl() const { return *mSequenceControl; }
    SequenceControl* GetMasterSequenceControl() const { return mMasterSequenceControl.load(std::memory_order_acquire); }
    void SetMasterSequenceControl(SequenceControl* control)
    {
        mMasterSequenceControl.store(control, std::memory_order_release);
    }
    RhythmicStepGeneratorLaneBase* GetLane() const { return mLane; }

    // The step at `index` as the audio side sees the list; null outside it.
    RhythmicStepGeneratorStepBase* GetStep(int index);
    int GetStepCount();
    // The step's "Probability" for the voice lane; 100 for a missing step.
    int GetStepProbability(int index, const ModulationSourceData* voices, int lane);

    // The step `record` starts a note on (unchanged when the record was
    // already started for the note), after probability and solo; the
    // record is set up as started and running. Returns the step as played
    // (mapped); the record keeps it unmapped.
    int StartSequence(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                      SequenceRecord& record);
    // The next step with probability and solo (the record moves on);
    // returns the step as played.
    int ChooseNextStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                       SequenceRecord& record);

private:
    std::atomic<bool> mFollowMaster{false};
    SequenceControl* mSequenceControl;
    std::atomic<SequenceControl*> mMasterSequenceControl{nullptr};
    RhythmicStepGeneratorLaneBase* mLane;
};

// A lane's step list of Step (derived from RhythmicStepGeneratorStepBase,
// constructed from its name and the owning lane): a dynamic group of at
// most 64 steps, named by their index.
template <class Step>
class SequenceControlledStepListOf : public DynamicSizeObjectGroupBase, public SequenceControlledStepList {
public:
    static constexpr int kMaxSteps = 64;

    SequenceControlledStepListOf(SequenceControl& control, RhythmicStepGeneratorLaneBase* lane)
        : DynamicSizeObjectGroupBase("Step List"), SequenceControlledStepList(control, lane)
    {
    }

    int GetMaximumChildCount() override { return kMaxSteps; }
    Object* CreateChild(int index) override { return new Step(GetDynamicChildName(index), GetLane()); }
    DynamicSizeObjectGroupBase& GetStepGroup() override { return *this; }
    // SequenceControlledStepList::GetStepCount, the list being its own step
    // group.
    int GetStepCount()
    {
        const ServerObject::ChildList* children = this->GetChildList();
        return children != nullptr ? static_cast<int>(children->size()) : 0;
    }
    // GetStep, the list being its own step group.
    Step* GetStepAt(int index)
    {
        const ServerObject::ChildList* children = this->GetChildList();
        if (children == nullptr || index < 0 || index >= static_cast<int>(children->size()))
            return nullptr;
        return static_cast<Step*>(
            static_cast<RhythmicStepGeneratorStepBase*>((*children)[static_cast<std::size_t>(index)]));
    }

    // One entry per step, in list order.
    template <class Entries>
    void WriteSteps(Entries& entries)
    {
        entries.Clear();
        const int count = this->GetNumChildren();
        for (int i = 0; i < count; ++i)
            static_cast<Step*>(this->GetChildObject(i))->WriteToMessage(*entries.Add());
    }
    // Every step deleted, then one step per entry (at most 64), each
    // reading its entry.
    template <class Entries>
    void ReadSteps(const Entries& entries)
    {
        const int held = this->GetNumChildren();
        if (held > 0)
            this->DeleteChildObject(0, held, Object::DIRECT);
        const int wanted = std::min(entries.size(), kMaxSteps);
        if (wanted > 0)
            this->CreateChildObjectsDirectly(0, wanted);
        const int created = this->GetNumChildren();
        for (int i = 0; i < created; ++i)
            static_cast<Step*>(this->GetChildObject(i))->ReadFromMessage(entries.Get(i));
    }
};

} // namespace Quorvane
