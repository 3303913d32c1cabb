#pragma once

#include <cstdint>

#include <algorithm>
#include <atomic>
#include <string>

#include "Parameter/ModulationSourceData.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRecord.h"

namespace Quorvane {

class RhythmicStepGeneratorLaneBase;
class SampleLaneSteps;
class SequenceControlledStepList;

// The lanes of a step generator that other lanes work with: its timing lane,
// its Sample lane (the first slot of kind 3) and its Pitch lane (the first
// slot of kind 4); null for none.
struct RhythmicStepGeneratorLaneLinks {
    RhythmicStepGeneratorLaneBase* timingLane = nullptr;
    RhythmicStepGeneratorLaneBase* sampleLane = nullptr;
    RhythmicStepGeneratorLaneBase* pitchLane = nullptr;
};

// The frame of every lane of a step generator (the timing lane and each
// value lane): a sequence control, its first child ("Sequence Control",
// built with the lane's state index, the fixed range cleared and the
// generator's loop-only flag), an atomic changed flag set whenever the
// follow-master setting changes, and the per-voice operations the generator
// calls, with their defaults.
//
// The generator's call order: at a note's start ResetSequence on every
// value lane, then StartLane on every value lane in processing order and
// last on the timing lane; every block the timing lane's ProcessBlock, then
// each value lane's in processing order; at a new timing step AdvanceStep
// on every value lane in processing order; when the timing gate ends below
// 100 percent GateEnd on every value lane; after a state was copied from
// its master CopyFromMaster on every value lane; when "Use Master" changes
// SetFollowMaster(false); after construction and reading
// SetMasterSequenceControl; to put all lanes on one step SetCurrentStep.
//
// Every per-voice operation takes the voice vector (or channel data; null
// reads the plain values), the voice lane 0 .. 3 and the per-voice state,
// runs on the sub-rate side and takes no lock, allocates nothing and makes
// no system call. The lane's record is the state's record of its index.
class RhythmicStepGeneratorLaneBase : public ServerObject {
public:
    // `name` must outlive the lane.
    RhythmicStepGeneratorLaneBase(const char* name, int stateIndex, bool loopOnly);

    SequenceControl& GetSequenceControl() { return mSequenceControl; }
    int GetStateIndex() const { return mSequenceControl.GetStateIndex(); }
    SequenceRecord& GetRecord(RhythmicStepGeneratorSubRateParams& state) const
    {
        return state.records[std::clamp(GetStateIndex(), 0, RhythmicStepGeneratorSubRateParams::kRecordCount - 1)];
    }
    // The current step of the voice lane as played: the solo step while
    // "Solo Step Index" is set, else the record's step through the step map.
    int GetCurrentStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // GetCurrentStep for the first voice lane of `lanes` (bit n: lane n)
    // into `step`; answers the lanes for which GetCurrentStep, called lane by
    // lane in lane order, answers `step`: the first, and every other one
    // when the solo step or the step map holds for all of them alike
    // (SequenceControl::MapStepOfAlikeLanes).
    std::uint32_t GetCurrentStepOfAlikeLanes(const ModulationSourceData* voices, std::uint32_t lanes,
                                             RhythmicStepGeneratorSubRateParams& state, int& step);

    bool IsChanged() const { return mChanged.load(std::memory_order_acquire); }
    void SetChanged(bool changed) { mChanged.store(changed, std::memory_order_release); }

    // ----- Lane operations, in their fixed order. -----

    // Empty here.
    virtual std::string GetLaneName() const { return std::string(); }
    // The note-on cursor's step of the sequence control.
    virtual void ResetSequence(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // StartSequence on the step list, then ApplyStep. `handedOn` is the
    // value the previous lane handed on (unused here); the answer is the
    // step the lane starts on (0 without a step list).
    virtual int StartLane(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                          bool restart, int handedOn);
    // Called after the state was copied from a master state; nothing here.
    virtual void CopyFromMaster(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
    {
    }
    virtual SequenceControlledStepList* GetSequencedStepListForRead() { return GetSequencedStepList(); }
    // The next step with probability, then ApplyStep.
    virtual void AdvanceStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // The record's step := min(step, the range's last step); running
    // cleared when it is the last; then ApplyStep.
    virtual void SetCurrentStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                                int step);
    // The record's step := the initial step (unmapped), loops left := the
    // repeat count; then ApplyStep.
    virtual void RestartAtInitialStep(const ModulationSourceData* voices, int lane,
                                      RhythmicStepGeneratorSubRateParams& state);
    virtual void GateEnd(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) {}
    virtual void ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
    {
    }
    // ProcessBlock for every voice lane of `lanes` (bit n: lane n), in lane
    // order; a lane may step them together where that does exactly the same.
    virtual void ProcessBlockLanes(const ModulationSourceData* voices, std::uint32_t lanes,
                                   RhythmicStepGeneratorSubRateParams& state)
    {
        for (int lane = 0; lane < 4; ++lane) {
            if ((lanes & (1u << lane)) != 0)
                ProcessBlock(voices, lane, state);
        }
    }
    virtual void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) {}
    // Sets the changed flag and the step list's follow-master flag.
    virtual void SetFollowMaster(bool follow);
    // Null here; a lane with a step list answers its group.
    virtual DynamicSizeObjectGroupBase* GetStepList() { return nullptr; }
    virtual SequenceControlledStepList* GetSequencedStepList() { return nullptr; }
    virtual const SequenceControlledStepList* GetSequencedStepListConst() const { return nullptr; }
    // 0 here; with a step list its number of steps.
    virtual int GetStepCount() const { return 0; }
    // Stores the control in the step list (nothing without one).
    virtual void SetMasterSequenceControl(SequenceControl* control);
    // The Sample lane's step operations; null for every other lane.
    virtual SampleLaneSteps* GetSampleLaneSteps() { return nullptr; }
    // The generator's lane objects changed (control side; the sub-rate pass
    // may run the lanes meanwhile, so a lane keeps what it takes in atomics):
    // a lane that works with other lanes of its generator takes them here.
    // Nothing by default.
    virtual void LinkLanes(const RhythmicStepGeneratorLaneLinks& links) {}

private:
    SequenceControl mSequenceControl;
    std::atomic<bool> mChanged{false};
};

} // namespace Quorvane
