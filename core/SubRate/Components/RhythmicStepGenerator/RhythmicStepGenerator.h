#pragma once

#include <cstdint>
#include <memory>

#include "Parameter/BoolParameter.h"
#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorModel.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLaneHost.h"

namespace Quorvane {

class RhythmicStepGeneratorDurationParameterDescriptor;
class RhythmicStepGeneratorStepListMapPool;

// One lane's position as SnapshotLanes reports it.
struct RhythmicStepGeneratorLaneSnapshot {
    int stepCount = 0;
    int mappedStep = 0;
    int unmappedStep = 0;
    int startStep = 0;
    int endStep = 0;
    int loopStart = 0;
    int loopEnd = 0;
    // The master only: 1 - countdown / length (0 for a length of 0).
    float progress = 0.0f;
};

// The multi-lane step generator behind the wave sequencer, the step
// sequencer and the classic vector envelope: a triggered modulator that owns
// a timing lane, a master control and up to six value-lane slots, and keeps
// the running state of every sequence in a per-voice state
// (RhythmicStepGeneratorSubRateParams) that each operation takes.
//
// Children, in order: "Trigger", "Use Master" (off), "Master Control",
// "Timing Lane" and "Value Lanes". At construction the model's kind limits
// are set, its default slots added (AddValueLane), its kind ranks set, the
// master control's sequence control handed to every lane and the
// parameters that depend on the timing mode enabled. The lane objects come
// from RhythmicStepGeneratorLaneFactory (RegisterRhythmicStepGeneratorLanes
// enters the real ones); the generator is its timing lane's host and gives
// it its step-duration descriptor.
//
// The per-block pass (ProcessSubRate) sets the state's current-state
// pointer; for every voice lane of the mask a new trigger starts the lane
// (StartVoiceLane), else a running lane runs one block: each value lane's
// ProcessBlock in processing order, the first running lane of the pass
// running the timing lane's ProcessBlock before them (the sequence records
// and timing are one per state, so they move on once a pass). While any
// slot is paused for an edit (a lane object being exchanged), no lane runs.
//
// Threads: tree edits and storage on the control side; every operation
// that takes a state runs on the sub-rate side without allocation, lock or
// system call.
class RhythmicStepGenerator : public ModulatorWithTriggerBase<RhythmicStepGeneratorSubRateParams>,
                              public TimingLaneHost {
public:
    using Params = RhythmicStepGeneratorSubRateParams;
    using Message = ZarnProtocolMessage::RhythmicStepGenerator;
    using LaneOperation = void (RhythmicStepGeneratorLaneBase::*)(const ModulationSourceData*, int, Params&);

    // `loopOnly` goes to every sequence control of the lanes.
    RhythmicStepGenerator(const RhythmicStepGeneratorModel& model, ModulationContext* context,
                          bool loopOnly = false, bool atNoteOnOption = true);
    ~RhythmicStepGenerator() override;

    // ----- Modulator model operations. -----
    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override;
    const char* GetTypeName() const override { return mModel.typeName; }
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override;
    // ProcessSubRate for the one voice lane `lane` (a state that runs one
    // lane alone, as a performance's vector envelopes do): the trigger
    // check, then the start, or the timing lane's block and each value
    // lane's ProcessBlock for that lane. A run of them over many states
    // within one sub-rate pass takes one RhythmicStepGeneratorLanePass.
    void ProcessLane(const ModulationSourceData& data, Params& state, int lane);
    std::uint32_t GetFixedCost() const override { return mModel.fixedCost; }

    // ----- The family's operations. -----
    virtual int GetOutputCount() const { return mModel.outputCount; }
    virtual int GetTypeNumber() const { return mModel.typeNumber; }
    virtual std::uint8_t GetGeneratorKind() const { return mModel.generatorKind; }
    // Whether the note's state has been released; false here.
    virtual bool IsReleased(const Params& state) const { return false; }
    // Starts one voice lane: its running word, the note-on cursors (the
    // timing sequence's once per note), every value lane's cursor, then
    // StartSequences.
    virtual void StartVoiceLane(const ModulationSourceData* voices, Params& state, int lane);
    // Starts every sequence of the voice lane, or copies a started master's.
    virtual void StartSequences(const ModulationSourceData* voices, int lane, Params& state, bool restart);
    // A new timing step: the model's hook, the state's rest flag from the
    // step now playing, then every value lane advances.
    void OnStepChanged(const ModulationSourceData* voices, int lane, Params& state) override;
    // The descriptor of every timing step's "Duration Time": "RSG Step Time"
    // of 0 .. 10 s, or of 0 .. 60 s for the classic vector envelope.
    virtual const RhythmicStepGeneratorDurationParameterDescriptor& GetStepDurationDescriptor() const;
    virtual void MasterResyncHook(const ModulationSourceData* voices, int lane, Params& state) {}
    virtual void NoteOnHook(const ModulationSourceData& data, Params& state, int lane) {}

    // ----- TimingLaneHost. -----
    int GetGatePercent(const ModulationSourceData* voices, int lane, Params& state) override;
    bool UsesMaster() const override { return mUseMaster.IsOn(); }
    const RhythmicStepGeneratorMasterControl* GetMasterControl() const override { return &mMasterControl; }
    // With "Use Master" on: the timing step ends now, the hook runs, the
    // timing sequence starts again from its initial step and every other
    // sequence restarts (StartSequences with restart).
    void MasterResync(const ModulationSourceData* voices, int lane, Params& state) override;
    void ChooseMasterStep(const ModulationSourceData* voices, int lane, Params& state) override;
    void GateEnd(const ModulationSourceData* voices, int lane, Params& state) override;
    // A Gate step holds while the note is not released (always, for the
    // models that never release), or while the next step is the same step.
    bool HoldsGateStep(const ModulationSourceData* voices, int lane, Params& state, bool nextIsSame) override;
    // The state's master when it belongs to another generator, has started
    // and plays another note; else null.
    Params* GetSyncMasterState(Params& state) override;
    // The mode parameters follow the timing lane's "Mode" (SetTimingMode).
    void TimingModeChanged(bool tempoMode) override;
    // The Sample lane (the first slot of kind 3) holds its start back.
    void OnStartDelay(const ModulationSourceData* voices, int lane, Params& state, double delay) override;

    // ----- Non-virtual operations. -----

    // Advances the master sequence record; its new step. `flag` stays clear.
    int ChooseMasterStep(const ModulationSourceData* voices, int lane, Params& state, bool* flag);
    // Copies a started master's sequence and timing state into `state`
    // (through CopySequenceRecordsFrom, so no step-map entry is shared);
    // nothing unless the master belongs to this generator, has started and
    // is another note's (or follows a master itself).
    bool CopyFromMaster(Params& state);
    // Whether CopyFromMaster would copy: the state's master belongs to this
    // generator's family of states, has started and is another note's (or
    // follows a master itself).
    static bool CanCopyFromMaster(const Params& state);
    // The lane object in the first slot (index order) of `type`; null.
    RhythmicStepGeneratorLaneBase* FindLaneOfType(int type);
    // `operation` on every slot that is not Off, in processing order.
    void ForEachLane(LaneOperation operation, const ModulationSourceData* voices, int lane, Params& state);
    template <class F>
    void ForEachLaneObject(F&& visit);
    // Every lane on `step` (each capped to its last step), then the timing
    // lane's ApplyStep.
    void ResetLaneSteps(const ModulationSourceData* voices, int lane, Params& state, int step);
    // Value lanes, then the master and the timing lane, into `out` (room
    // for `capacity`); the number written.
    int SnapshotLanes(RhythmicStepGeneratorLaneSnapshot* out, int capacity, const ModulationSourceData* voices,
                      int lane, Params& state);
    // Appends a slot and sets its type (3 .. 11 only); the slot, or null.
    DynamicRhythmicStepGeneratorLane* AddValueLane(int type);
    // Hands every lane the lanes it works with (LinkLanes: the timing lane,
    // the first Sample and the first Pitch slot, leaving out the slots
    // `leaving` .. `leaving` + `leavingCount` - 1 that are about to go).
    // Runs on the control side whenever the lane objects change.
    void LinkLanes(int leaving = 0, int leavingCount = 0);
    // "Master Duration Time" in Time mode, the note and multiplier in
    // Tempo mode; the timing steps' duration parameters follow.
    void SetTimingMode(bool tempoMode);
    bool IsTempoMode() const { return mTempoMode; }
    // True while a slot is paused for an edit.
    bool IsAnyLaneSlotPaused() const;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    const RhythmicStepGeneratorModel& GetModel() const { return mModel; }
    BoolParameter& GetUseMaster() { return mUseMaster; }
    RhythmicStepGeneratorMasterControl& GetMasterControlObject() { return mMasterControl; }
    RhythmicStepGeneratorLaneBase& GetTimingLane() { return *mTimingLane; }
    RhythmicStepGeneratorLaneList& GetLaneList() { return mLanes; }
    RhythmicStepGeneratorStepListMapPool* GetMapPool() const { return mMapPool; }

protected:
    void StartLane(const ModulationSourceData& data, Params& params, int lane) override;
    void ContinueLaneFrom(const ModulationSourceData& data, Params& params, int lane, Params& other,
                          int otherLane) override;
    void ClearLaneState(Params& params, int lane) override;

private:
    void HandMasterControlToLanes();
    // The state's rest flag from the timing lane: the step playing, or
    // (`atStart`) the step the timing record stands on.
    void UpdateRestStep(const ModulationSourceData* voices, int lane, Params& state, bool atStart);

    const RhythmicStepGeneratorModel& mModel;
    BoolParameter mUseMaster;
    RhythmicStepGeneratorMasterControl mMasterControl;
    std::unique_ptr<RhythmicStepGeneratorLaneBase> mTimingLane;
    RhythmicStepGeneratorLaneList mLanes;
    RhythmicStepGeneratorStepListMapPool* mMapPool;
    bool mTempoMode = false;
};

template <class F>
void RhythmicStepGenerator::ForEachLaneObject(F&& visit)
{
    const ServerObject::ChildList* slots = mLanes.GetChildList();
    if (slots == nullptr)
        return;
    const int count = static_cast<int>(slots->size());
    const auto& order = mLanes.GetProcessingOrder();
    for (int i = 0; i < count && i < RhythmicStepGeneratorLaneList::kOrderSize; ++i) {
        const int index = order[static_cast<std::size_t>(i)];
        if (index < 0 || index >= count)
            continue;
        auto* slot = static_cast<DynamicRhythmicStepGeneratorLane*>((*slots)[static_cast<std::size_t>(index)]);
        if (slot->GetType() == kLaneTypeOff)
            continue;
        if (RhythmicStepGeneratorLaneBase* lane = slot->GetObject())
            visit(*lane);
    }
}

} // namespace Quorvane
