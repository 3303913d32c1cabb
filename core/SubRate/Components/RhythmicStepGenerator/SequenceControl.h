#pragma once

#include <atomic>
#include <cstdint>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ModulationSourceData.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlStepIndex.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRecord.h"

namespace Quorvane {

struct RhythmicStepGeneratorSubRateParams;

// The start, end and loop settings of one step sequence, and the rules by
// which a running sequence moves from step to step. Every lane of a step
// generator has one, and so has the master control. The running position is
// a SequenceRecord of the per-voice state (the record of the control's
// state index); the control keeps only the note-on cursor that "Note On
// Advance" continues from.
//
// Children, in order: "Start Step", "End Step" (both absent in loop-only
// mode), "Loop Start Step", "Loop End Step" (SequenceControlStepIndex),
// "Loop Repeat Count" ("Loop Repeat", 0 .. 101, 101 endless), "Loop Type"
// ("Loop Types": "Forward", "Backward/Forward", "Backward"), "Note On
// Advance" and "Randomization" (modulatable switches) and "Solo Step Index"
// (-1 .. 64, -1 off; not stored). All but the solo index are read per voice
// lane with their modulations.
//
// Constraints, applied as a step index is about to change (an index at -1
// takes part in none): Start <= End, Loop Start <= End (a Loop End below a
// new Loop Start is raised to it), End >= Start, Loop Start <= Loop End <=
// End. After End changed (not by undo) loop points above it are lowered to
// it. Changing "Loop Repeat Count" or "Note On Advance" sets the
// reset-pending flag, which is also set at construction, so that the next
// note resets the cursor.
//
// Stored as SequenceControlParams: fields 2 to 9 (in loop-only mode
// start_step and end_step carry the loop points); number_of_steps is
// neither written nor read. Reading sets End, Start, Loop End and Loop
// Start in this order, with the three lower indexes first brought to their
// lowest value so that consistent stored values read back exactly whatever
// the control held; then loop points above End are lowered to it, then the
// repeat count, the loop type and the switches. Absent fields read 0 (off).
//
// Threads: parameters change on the control side under the object-tree
// lock; the per-voice operations run on the sub-rate side ("Main Audio")
// and take no lock, allocate nothing and make no system call. The
// reset-pending flag is atomic because both sides set it.
class SequenceControl : public TypedStorableObjectBase<ZarnProtocolMessage::SequenceControlParams, ServerObject> {
public:
    enum LoopType : int {
        kForward = 0,
        kBackwardForward = 1,
        kBackward = 2,
    };
    static constexpr int kEndlessRepeatCount = 101;

    // `name` must outlive the control. `stateIndex` selects the sequence
    // record of the per-voice state (0 .. 5 value lanes, 6 master, 7 timing
    // lane). `fixedRange` (the master control): the step indexes range 0 ..
    // 63 and are never null. `loopOnly`: no "Start Step" and "End Step"; the
    // sequence range is the loop range.
    SequenceControl(const char* name, int stateIndex, bool fixedRange, bool loopOnly);

    int GetStateIndex() const { return mStateIndex; }
    bool IsFixedRange() const { return mFixedRange; }
    bool IsLoopOnly() const { return mLoopOnly; }

    // Points the step indexes at `list` (null: none); their ranges follow
    // its children unless the range is fixed. Control side.
    void AttachStepList(ServerObject* list);
    ServerObject* GetStepList() const { return mStepList.load(std::memory_order_acquire); }

    // ----- Per-voice operations (sub-rate side). -----
    //
    // `voices` is the voice vector (or channel data) the values are read
    // for, null to read the plain values; `lane` the voice lane 0 .. 3.

    // The attached list's number of steps; without a list End - Start + 1
    // (loop-only: Loop End - Loop Start + 1) of the plain values.
    int GetStepCount() const;
    // "End Step" for the lane capped to count - 1 (loop-only: "Loop End
    // Step" for the lane within the plain loop points).
    int GetEndStep(const ModulationSourceData* voices, int lane) const;
    // "Loop End Step" for the lane (loop-only: within the plain loop
    // points), capped to count - 1.
    int GetLoopEnd(const ModulationSourceData* voices, int lane) const;
    // 0 for fewer than two steps; else "Loop Start Step" for the lane, not
    // above the loop end nor count - 1 (loop-only: not below the plain loop
    // start), not below 0.
    int GetLoopStart(const ModulationSourceData* voices, int lane) const;
    // "Loop Repeat Count" for the lane as loops left: 101 gives
    // SequenceRecord::kEndless.
    int GetLoopsLeftAtStart(const ModulationSourceData* voices, int lane) const;
    bool IsRandomized(const ModulationSourceData* voices, int lane) const;
    bool IsNoteOnAdvance(const ModulationSourceData* voices, int lane) const;
    // The plain "Solo Step Index" (-1: off).
    int GetSoloStepIndex() const { return mSoloStepIndex.GetIntValue(); }
    // `step`, or the solo step (capped to count - 1, not below 0) while
    // "Solo Step Index" is not -1.
    int ApplySoloStep(int step) const;

    // The step a sequence starts from. With "Note On Advance" on for the
    // lane (and the cursor not ignored) the cursor's step, else the start
    // step; held within the end step, and the loop end when the start lies
    // beyond it while loops repeat. `initialStep` and `endStep` receive the
    // unmapped step and the end step when given; the answer is mapped when
    // `mapSlot` is given.
    int GetInitialStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                       std::int32_t* mapSlot, bool ignoreCursor, int* initialStep = nullptr,
                       int* endStep = nullptr);
    // A sequence starts on `record`: its loops left := the repeat count and
    // its step := the initial step (unmapped, the cursor taken as
    // GetInitialStep takes it). Answers the initial step mapped through the
    // record's map entry, and GetEndStep in `endStep`: one read of each
    // setting for all three.
    int StartRecord(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                    SequenceRecord& record, int& endStep);
    // Advances `record` and returns its new step (raised to the lowest step
    // of the range), mapped when `mapSlot` is given.
    int NextStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                 SequenceRecord& record, std::int32_t* mapSlot);
    // The step NextStep would move to from `step`, changing nothing but the
    // step map's entry; mapped through `mapSlot` (when given).
    int PeekNextStep(int step, const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                     std::int32_t* mapSlot, const SequenceRecord& record);
    // The step that follows the initial step, mapped.
    int PeekStepAfterInitial(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                             std::int32_t* mapSlot);
    // The step after randomization. The state's shared-map state, once it
    // has started, lends its record's entry (used unchanged); otherwise the
    // entry in `mapIndex` is taken from the pool when there is none and
    // refilled when its range is not the sequence's range any more. Steps
    // outside the range, randomization off, and no entry to be had: the
    // step itself.
    int MapStep(int step, const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                std::int32_t& mapIndex);
    // MapStep for the first voice lane of `lanes` (bit n: lane n) into
    // `mapped`; answers the lanes for which MapStep, called lane by lane in
    // lane order, answers `mapped`: the first, and every other one when each
    // setting the map read is held for the pass and alike in all of `lanes`
    // (a map with the same settings changes nothing and answers the same).
    std::uint32_t MapStepOfAlikeLanes(int step, const ModulationSourceData* voices, std::uint32_t lanes,
                                      RhythmicStepGeneratorSubRateParams& state, std::int32_t& mapIndex,
                                      int& mapped);
    // Whether `step` has been passed in the loop that `record` plays (true
    // outside a loop or after the end).
    static bool IsStepReachedInLoop(int step, int repeatCount, const SequenceRecord& record);

    // The note-on cursor, moved at every note start (unless the state
    // shares another's maps): AdvanceCursor steps it (NextStep) and sets
    // reset-pending once it reached the end step with no loops left;
    // ResetCursor, while reset-pending is set, puts it at the initial step
    // with the repeat count and clears the flag. StepCursor does whichever
    // the flag asks for.
    void AdvanceCursor(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    void ResetCursor(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    void StepCursor(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    const SequenceRecord& GetCursor() const { return mCursor; }
    bool IsResetPending() const { return mResetPending.load(std::memory_order_acquire); }
    void SetResetPending() { mResetPending.store(true, std::memory_order_release); }

    // ----- Object and storage. -----

    void HandleChildValueAboutToChange(Object* child, ParameterValue& value) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    void WriteToMessage(ZarnProtocolMessage::SequenceControlParams& message) const;
    void ReadFromMessage(const ZarnProtocolMessage::SequenceControlParams& message);
    void Store(ZarnProtocolMessage::SequenceControlParams& message) const override { WriteToMessage(message); }
    void Recall(const ZarnProtocolMessage::SequenceControlParams& message) override { ReadFromMessage(message); }

    // Null in loop-only mode.
    SequenceControlStepIndex* GetStartStepIndex() { return mLoopOnly ? nullptr : &mStartStep; }
    SequenceControlStepIndex* GetEndStepIndex() { return mLoopOnly ? nullptr : &mEndStep; }
    SequenceControlStepIndex& GetLoopStartStepIndex() { return mLoopStartStep; }
    SequenceControlStepIndex& GetLoopEndStepIndex() { return mLoopEndStep; }
    IntParameter& GetLoopRepeatCount() { return mLoopRepeatCount; }
    IntParameter& GetLoopType() { return mLoopType; }
    BoolParameter& GetNoteOnAdvance() { return mNoteOnAdvance; }
    BoolParameter& GetRandomization() { return mRandomization; }
    IntParameter& GetSoloStepIndexParameter() { return mSoloStepIndex; }

private:
    // The settings one per-voice operation reads for a voice lane (the
    // list's step count and the modulated values as read), each read when
    // first asked for and held for the rest of the operation.
    class LaneReads;
    // The operations of the same names on the lane's values.
    int EndStepOf(LaneReads& r) const;
    int LoopEndOf(LaneReads& r) const;
    int LoopStartOf(LaneReads& r) const;
    int StartStepOf(LaneReads& r) const;
    // GetInitialStep's unmapped step (`endStep` receives the end step).
    int InitialStepOf(LaneReads& r, bool ignoreCursor, int* endStep) const;

    // The per-lane bounds of NextStep.
    struct Bounds {
        int count;
        int end;        // E
        int last;       // max(0, min(E, N - 1))
        int loopEnd;    // LE'
        int loopStart;  // LS'
        int low;        // min(S, E, LS')
    };
    Bounds GetBounds(LaneReads& r) const;
    int GetStartStep(const ModulationSourceData* voices, int lane) const;
    static int LaneValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices, int lane);
    int Mapped(int step, LaneReads& r, RhythmicStepGeneratorSubRateParams& state, std::int32_t* mapSlot);
    int MapStepOf(int step, LaneReads& r, RhythmicStepGeneratorSubRateParams& state, std::int32_t& mapIndex);
    int PeekNextStepOf(int step, LaneReads& r, RhythmicStepGeneratorSubRateParams& state,
                       std::int32_t* mapSlot, const SequenceRecord& record);
    int NextStepOf(LaneReads& r, RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record,
                   std::int32_t* mapSlot);
    // A vector envelope's sequence whose loops are done stays on step 3 (its
    // loop end) until the release moves it: NextStep from there, and
    // PeekNextStep from `step` 3, answer that step.
    static bool IsHeldAtLoopEnd(const RhythmicStepGeneratorSubRateParams& state, const SequenceRecord& record,
                                int step);
    // Steps 5 to 8 of NextStep from step c.
    void Advance(int c, const Bounds& b, LaneReads& r, RhythmicStepGeneratorSubRateParams& state,
                 SequenceRecord& record);
    void Reshuffle(RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record) const;
    // `index` := value, without the constraints' side effects being lost.
    static void SetIndex(SequenceControlStepIndex& index, int value);
    void LowerLoopPointsToEnd();

    const int mStateIndex;
    const bool mFixedRange;
    const bool mLoopOnly;
    std::atomic<ServerObject*> mStepList{nullptr};

    SequenceControlStepIndex mStartStep;
    SequenceControlStepIndex mEndStep;
    SequenceControlStepIndex mLoopStartStep;
    SequenceControlStepIndex mLoopEndStep;
    IntParameter mLoopRepeatCount;
    IntParameter mLoopType;
    BoolParameter mNoteOnAdvance;
    BoolParameter mRandomization;
    IntParameter mSoloStepIndex;

    SequenceRecord mCursor;
    std::atomic<bool> mResetPending{true};
};

} // namespace Quorvane
