/*
 * Plays parallel step sequences against one clock: a timing lane decides when the step changes,
 * and value lanes write outputs from the step they stand on. Positions live in the state handed to
 * each call, so one generator serves many states. ProcessSubRate sends a fired trigger through
 * StartVoiceLane to StartSequences, which starts the master record, the value lanes and last the
 * timing lane, or copies a master state. Running lanes get the timing block first, then the value
 * lanes' blocks. Functions of a lane kind may be null and are tested before use. Replaced lane
 * objects need their links and the master sequence control again.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

#include <algorithm>
#include <bit>
#include <new>

#include "Engine/Context/LaneMask.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLanePass.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

namespace {

constexpr int kGateType = kLaneTypeGate;
constexpr int kSampleType = kLaneTypeSample;
constexpr int kFirstAddableType = kLaneTypeSample;
constexpr int kLastAddableType = kLaneTypeFixedModStepSequencer;
// Stored per voice lane in `running` and `startPending`. The tests compare with 0, so any other
// value counts as set.
constexpr std::uint32_t kRunning = 0xFFFFFFFFu;

// The shared descriptor is only reachable as const, while the parameter is given a non-const
// pointer; the cast bridges the two and nothing here writes through it.
BoolParameterDescriptor* UseMasterDescriptor()
{
    return const_cast<BoolParameterDescriptor*>(&GetSharedValueDescriptors().boolNonModulatable);
}

} // namespace

// `model` is kept by reference, not copied, so it has to outlive the generator.
RhythmicStepGenerator::RhythmicStepGenerator(const RhythmicStepGeneratorModel& model, ModulationContext* context,
                                             bool loopOnly, bool atNoteOnOption)
    : ModulatorWithTriggerBase(model.typeName, context, 1, atNoteOnOption),
      mModel(model),
      mTimingLane(RhythmicStepGeneratorLaneFactory::CreateTimingLane(loopOnly)),
      mLanes("Value Lanes", loopOnly),
      mMapPool(&RhythmicStepGeneratorStepListMapPool::Install(GetContext()))
{
    AddParameter(&mUseMaster, "Use Master", UseMasterDescriptor(), ParameterValue(std::int32_t{0}));
    AddChildObject(&mMasterControl);
    AddChildObject(mTimingLane.get());
    AddChildObject(&mLanes);
    // Installed before the default slots are added, so the lanes they bring are linked as they
    // arrive. The hook holds `this`, which is why the destructor takes it out again.
    mLanes.SetLanesChangedHook([this](int leaving, int leavingCount) { LinkLanes(leaving, leavingCount); });
    const RhythmicStepGeneratorTimingLaneKind& timingKind = RhythmicStepGeneratorLaneFactory::GetTimingLaneKind();
    if (timingKind.setHost != nullptr)
        timingKind.setHost(*mTimingLane, this);
    // The constructor's own choice: a model class is not built yet.
    if (timingKind.setStepDurationDescriptor != nullptr)
        timingKind.setStepDurationDescriptor(*mTimingLane, RhythmicStepGenerator::GetStepDurationDescriptor());

    // Limits are entered from kind 1 upwards and before the default slots, so those slots are
    // already added under them.
    for (int type = 1; type < RhythmicStepGeneratorModel::kTypeCount; ++type)
        mLanes.SetKindLimit(type, model.kindLimits[static_cast<std::size_t>(type)]);
    // A default count above kMaxDefaultLanes is cut off there. A kind that AddValueLane refuses
    // leaves no gap: the next default lane takes the index it would have had.
    for (int i = 0; i < model.defaultLaneCount && i < RhythmicStepGeneratorModel::kMaxDefaultLanes; ++i)
        AddValueLane(model.defaultLanes[static_cast<std::size_t>(i)]);
    // The ranks come after the default slots: the order of a fresh
    // generator is the one sorted while each slot was still Off.
    mLanes.SetKindRanks(model.kindRanks);
    // Comes after the default slots, so that their lane objects receive the pointer too.
    HandMasterControlToLanes();
    const auto isTempo = RhythmicStepGeneratorLaneFactory::GetTimingLaneKind().isTempoMode;
    SetTimingMode(isTempo != nullptr ? isTempo(*mTimingLane) : false);
}

RhythmicStepGenerator::~RhythmicStepGenerator()
{
    // Members are destroyed after this body, the lane list before the timing lane. A change
    // reported during that teardown would otherwise call LinkLanes on a generator that is partly
    // gone.
    mLanes.SetLanesChangedHook(nullptr);
}

// Builds the state in the caller's memory and allocates no storage for it here; the caller
// provides at least the size and alignment that the assertions below check against.
ModulatorBaseSubRateParams* RhythmicStepGenerator::CreateSubRateParams(void* memory)
{
    static_assert(sizeof(Params) <= kModulatorParamsStorageSize, "generator state too large for its storage");
    static_assert(alignof(Params) <= alignof(ModulatorParamsStorage), "generator state over-aligned");
    auto* state = ::new (memory) Params(mMapPool, mModel.generatorKind);
    // CanCopyFromMaster and GetSyncMasterState compare this pointer to tell states of the same
    // generator from those of another one.
    state->owner = this;
    return state;
}

bool RhythmicStepGenerator::IsAnyLaneSlotPaused() const
{
    const ServerObject::ChildList* slots = mLanes.GetChildList();
    if (slots == nullptr)
        return false;
    // One paused slot is enough to hold back the whole generator, including lanes whose own
    // objects are not being exchanged.
    for (Object* child : *slots) {
        if (static_cast<DynamicRhythmicStepGeneratorLane*>(child)->IsPausing())
            return true;
    }
    return false;
}

void RhythmicStepGenerator::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params,
                                           Float4 laneMask)
{
    Params& state = static_cast<Params&>(params);
    state.currentState = &state;
    // A lane object is being exchanged: nothing runs this block (a trigger
    // is seen, and a deferred start made, in the next one).
    if (IsAnyLaneSlotPaused())
        return;
    // The pass's modulated values, each read once for the four lanes.
    const RhythmicStepGeneratorReadCache reads(data, state);
    // Bit n stands for voice lane n; lanes outside the mask are neither checked for a trigger nor
    // run.
    const std::uint32_t mask = LaneMaskBits(laneMask);
    // A trigger whose source is the channel's or the vector's own (an id of
    // the channel range) reads nothing this pass writes: its lanes are
    // checked first, in lane order, as the loop below would check them.
    ModulatorTrigger& trigger = GetTrigger();
    const bool checkedFirst = trigger.GetSource().GetSourceId() <= ModulationSourceId::kLastChannel;
    std::uint32_t starting = 0;
    std::uint32_t running = 0;
    if (checkedFirst) {
        const std::uint32_t fired = trigger.CheckTriggerEachLane(data, state.trigger, mask);
        // The comparison marks the words that are 0, so its inverse marks the set ones. Inverting
        // also sets bits above the four lanes; the `& mask` below clears them.
        const std::uint32_t pending = ~CompareEqual(Int4::Load(state.startPending), Int4(0)).SignBits();
        const std::uint32_t runs = ~CompareEqual(Int4::Load(state.running), Int4(0)).SignBits();
        // A lane that fires while running counts as starting only. With mask 1111, fired 0010,
        // nothing pending and runs 0111, starting is 0010 and running is 0101; lane 3 is idle and
        // rules out the short path below.
        starting = (fired | pending) & mask;
        running = runs & mask & ~starting;
        // Every lane runs on and one value lane takes them: the timing in
        // the first lane, then that lane's block for each lane in order, as
        // the loop below runs them.
        if (starting == 0 && running == mask && mask != 0) {
            RhythmicStepGeneratorLaneBase* only = nullptr;
            int count = 0;
            // Only the count and the last lane visited are kept; `only` is used when the count is
            // at most 1, where the last lane is also the single one.
            ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& valueLane) {
                only = &valueLane;
                ++count;
            });
            // With two or more value lanes the loop below finishes them all for one voice lane
            // before the next. Taking one value lane across the whole vector would change that
            // order, so the short path stops at one.
            if (count <= 1) {
                // The lowest set bit is the first running lane: mask 1100 gives lane 2. The test
                // for a mask other than 0 above keeps the result within 0 to 3.
                mTimingLane->ProcessBlock(&data, std::countr_zero(mask), state);
                if (only != nullptr)
                    only->ProcessBlockLanes(&data, mask, state);
                return;
            }
        }
    }
    // The state holds one sequence for the whole vector: its timing moves on
    // once a pass, in the first running lane, however many lanes run. Each
    // running lane then runs its value lanes' block, which writes the lane's
    // outputs from the step the shared records stand on, so a step change
    // made in the first lane reaches every lane in the same pass.
    bool timed = false;
    for (int lane = 0; lane < 4; ++lane) {
        if ((mask & (1u << lane)) == 0)
            continue;
        // Without the early check the trigger is asked here, lane by lane, so it can see what
        // earlier lanes of this pass wrote. CheckTrigger stands left of the `||` so that it runs
        // even when a deferred start is pending.
        const bool starts = checkedFirst ? (starting & (1u << lane)) != 0
                                         : trigger.CheckTrigger(data, state.trigger, lane) ||
                                               state.startPending[lane] != 0;
        if (starts) {
            StartVoiceLane(&data, state, lane);
            // A lane that starts runs no block in this pass and does not move the timing on; its
            // first block comes with the next pass.
            continue;
        }
        if (state.running[lane] == 0)
            continue;
        if (!timed) {
            mTimingLane->ProcessBlock(&data, lane, state);
            timed = true;
        }
        ForEachLane(&RhythmicStepGeneratorLaneBase::ProcessBlock, &data, lane, state);
    }
}

void RhythmicStepGenerator::ProcessLane(const ModulationSourceData& data, Params& state, int lane)
{
    RhythmicStepGeneratorLanePass(*this).ProcessLane(data, state, lane);
}

void RhythmicStepGenerator::StartLane(const ModulationSourceData& data, Params& params, int lane)
{
    StartVoiceLane(&data, params, lane);
}

// Taking over from another lane restarts nothing and copies nothing: the source state and its lane
// are ignored, and only the model's hook runs, which is empty in this class.
void RhythmicStepGenerator::ContinueLaneFrom(const ModulationSourceData& data, Params& params, int lane, Params&,
                                             int)
{
    NoteOnHook(data, params, lane);
}

// Stops the one voice lane and drops its deferred start. The sequence records and the timing stay
// untouched because the four lanes of the state share them.
void RhythmicStepGenerator::ClearLaneState(Params& params, int lane)
{
    params.running[lane & 3] = 0;
    params.startPending[lane & 3] = 0;
}

void RhythmicStepGenerator::StartVoiceLane(const ModulationSourceData* voices, Params& state, int lane)
{
    // While a lane object is being exchanged the start waits for the next
    // pass.
    if (IsAnyLaneSlotPaused()) {
        // ProcessSubRate treats this word like a fired trigger, so the start is made in the first
        // pass in which no slot is paused, even if the trigger does not fire again.
        state.startPending[lane & 3] = kRunning;
        return;
    }
    state.startPending[lane & 3] = 0;
    state.running[lane & 3] = kRunning;
    mMasterControl.GetSequenceControl().ResetCursor(voices, lane, state);
    // The timing sequence is shared by the state, so the first voice lane to start resets its
    // cursor and the flag keeps later lanes from doing it again. The master's and the value lanes'
    // cursors are reset for each voice lane.
    if (state.timing.resetDone == 0) {
        mTimingLane->ResetSequence(voices, lane, state);
        state.timing.resetDone = 1;
    }
    ForEachLane(&RhythmicStepGeneratorLaneBase::ResetSequence, voices, lane, state);
    StartSequences(voices, lane, state, false);
}

// Has two ways through: a first start may take over the positions of a master state and return
// early, while a restart always begins the state's own sequences.
void RhythmicStepGenerator::StartSequences(const ModulationSourceData* voices, int lane, Params& state, bool restart)
{
    if (restart) {
        for (SequenceRecord& record : state.records)
            record.started = 0;
    }
    // The test of `restart` comes first because CopyFromMaster changes the state as soon as it
    // succeeds; a resync must not be overwritten by the master's positions.
    if (!restart && CopyFromMaster(state)) {
        // By now the shared records are already copied; the lanes follow with whatever they keep
        // for themselves, the value lanes before the timing lane.
        ForEachLane(&RhythmicStepGeneratorLaneBase::CopyFromMaster, voices, lane, state);
        mTimingLane->CopyFromMaster(voices, lane, state);
        state.started = 1;
        return;
    }
    // The master record is made ready before any lane starts, so lanes that follow it find a valid
    // step, loop count and running flag.
    SequenceControl& master = mMasterControl.GetSequenceControl();
    SequenceRecord& record = state.records[Params::kMasterRecord];
    int initial = 0;
    master.GetInitialStep(voices, lane, state, nullptr, false, &initial);
    record.step = initial;
    record.loopsLeft = master.GetLoopsLeftAtStart(voices, lane);
    record.running = 1;
    record.started = 1;

    // The value lanes start before the timing lane has made its first step
    // current: the rest flag comes from the step its record stands on.
    UpdateRestStep(voices, lane, state, true);
    // A chain through the lanes in processing order: the first gets 0, each later one gets what
    // the lane before it returned, and the timing lane gets the last result. Changing the order
    // changes what each lane receives.
    int handedOn = 0;
    ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& valueLane) {
        handedOn = valueLane.StartLane(voices, lane, state, restart, handedOn);
    });
    mTimingLane->StartLane(voices, lane, state, restart, handedOn);
    // The timing lane has now started, so the flag is taken again, this time from the step that is
    // playing.
    UpdateRestStep(voices, lane, state, false);
    state.started = 1;
}

// A master of the same note is accepted only if it follows a master itself. The test changes
// nothing, so it can be asked without starting a copy.
bool RhythmicStepGenerator::CanCopyFromMaster(const Params& state)
{
    const Params* master = state.masterState;
    if (master == nullptr || master == &state || master->owner != state.owner || master->started == 0)
        return false;
    return master->noteIdentity != state.noteIdentity || master->masterState != nullptr;
}

bool RhythmicStepGenerator::CopyFromMaster(Params& state)
{
    if (!CanCopyFromMaster(state))
        return false;
    const Params* master = state.masterState;
    // The records' positions; step maps are duplicated, never shared.
    state.CopySequenceRecordsFrom(*master);
    // Copies the running words of all four lanes, not just the one being started, since the
    // records just taken over serve the whole vector.
    for (int lane = 0; lane < 4; ++lane)
        state.running[lane] = master->running[lane];
    state.timing = master->timing;
    // The struct assignment below would also replace this pointer with the master's. Saving it
    // first and putting it back keeps the state on its own note voices.
    RhythmicStepGeneratorNoteVoices* const ownVoices = state.laneValues.noteVoices;
    state.laneValues = master->laneValues;
    state.laneValues.noteVoices = ownVoices;
    state.vectorStart[0] = master->vectorStart[0];
    state.vectorStart[1] = master->vectorStart[1];
    return true;
}

void RhythmicStepGenerator::OnStepChanged(const ModulationSourceData* voices, int lane, Params& state)
{
    MasterResyncHook(voices, lane, state);
    // Comes before the lanes advance, so that AdvanceStep finds the rest flag of the new step and
    // not that of the one just left.
    UpdateRestStep(voices, lane, state, false);
    ForEachLane(&RhythmicStepGeneratorLaneBase::AdvanceStep, voices, lane, state);
}

void RhythmicStepGenerator::UpdateRestStep(const ModulationSourceData* voices, int lane, Params& state, bool atStart)
{
    const RhythmicStepGeneratorTimingLaneKind& kind = RhythmicStepGeneratorLaneFactory::GetTimingLaneKind();
    // Before the timing lane has started there is no playing step to ask, so the record's step is
    // used. A timing kind without the function counts as never resting.
    const auto isRest = atStart ? kind.isRecordStepRest : kind.isRestStep;
    state.laneValues.restStep = isRest != nullptr && isRest(*mTimingLane, voices, lane, state) ? 1 : 0;
}

const RhythmicStepGeneratorDurationParameterDescriptor& RhythmicStepGenerator::GetStepDurationDescriptor() const
{
    if (mModel.generatorKind == Params::kVectorEnvelopeKind)
        return GetModulatorEnvelopeDescriptors().vectorEGStepTime;
    return GetRhythmicStepGeneratorDescriptors().stepTime;
}

bool RhythmicStepGenerator::HoldsGateStep(const ModulationSourceData*, int, Params& state, bool nextIsSame)
{
    return !IsReleased(state) || nextIsSame;
}

// Differs from CanCopyFromMaster in two points: the master must belong to another generator rather
// than the same one, and a master of the same note is refused even if it follows a master itself.
RhythmicStepGeneratorSubRateParams* RhythmicStepGenerator::GetSyncMasterState(Params& state)
{
    Params* master = state.masterState;
    if (master == nullptr || master == &state || master->owner == state.owner || master->started == 0)
        return nullptr;
    return master->noteIdentity != state.noteIdentity ? master : nullptr;
}

void RhythmicStepGenerator::TimingModeChanged(bool tempoMode)
{
    SetTimingMode(tempoMode);
}

void RhythmicStepGenerator::OnStartDelay(const ModulationSourceData* voices, int lane, Params& state, double delay)
{
    const auto onStartDelay = RhythmicStepGeneratorLaneFactory::GetKind(kSampleType).onStartDelay;
    if (onStartDelay == nullptr)
        return;
    // Other Sample slots are not told about the delay, only the first in index order.
    if (RhythmicStepGeneratorLaneBase* sample = FindLaneOfType(kSampleType))
        onStartDelay(*sample, voices, lane, state, delay);
}

// Answers 100 when there is no Gate lane or its kind offers no such function, so callers need no
// case of their own for it.
int RhythmicStepGenerator::GetGatePercent(const ModulationSourceData* voices, int lane, Params& state)
{
    const auto gatePercent = RhythmicStepGeneratorLaneFactory::GetKind(kGateType).getGatePercent;
    RhythmicStepGeneratorLaneBase* gate = FindLaneOfType(kGateType);
    if (gate == nullptr || gatePercent == nullptr)
        return 100;
    return gatePercent(*gate, voices, lane, state);
}

void RhythmicStepGenerator::MasterResync(const ModulationSourceData* voices, int lane, Params& state)
{
    if (!UsesMaster())
        return;
    // Drops what is left of the current step, so its remaining time does not delay the restarted
    // sequence.
    state.timing.stepRemaining = 0.0;
    MasterResyncHook(voices, lane, state);
    SequenceRecord& timing = state.records[Params::kTimingRecord];
    timing.started = 0;
    // The timing sequence goes back to its start before StartSequences runs, because that call
    // first reads the rest flag from the step the timing record stands on.
    if (SequenceControlledStepList* steps = mTimingLane->GetSequencedStepList())
        steps->StartSequence(voices, lane, state, timing);
    StartSequences(voices, lane, state, true);
}

// The host's form of the call: it advances the master record and drops the new step, which the
// caller can read from the record.
void RhythmicStepGenerator::ChooseMasterStep(const ModulationSourceData* voices, int lane, Params& state)
{
    ChooseMasterStep(voices, lane, state, nullptr);
}

int RhythmicStepGenerator::ChooseMasterStep(const ModulationSourceData* voices, int lane, Params& state, bool* flag)
{
    if (flag != nullptr)
        *flag = false;
    return mMasterControl.GetSequenceControl().NextStep(voices, lane, state, state.records[Params::kMasterRecord],
                                                        nullptr);
}

void RhythmicStepGenerator::GateEnd(const ModulationSourceData* voices, int lane, Params& state)
{
    ForEachLane(&RhythmicStepGeneratorLaneBase::GateEnd, voices, lane, state);
}

RhythmicStepGeneratorLaneBase* RhythmicStepGenerator::FindLaneOfType(int type)
{
    const ServerObject::ChildList* slots = mLanes.GetChildList();
    if (slots == nullptr)
        return nullptr;
    // Searches in index order, not processing order, and stops at the first slot of the type, so a
    // match without a lane object gives null.
    for (Object* child : *slots) {
        auto* slot = static_cast<DynamicRhythmicStepGeneratorLane*>(child);
        if (slot->GetType() == type)
            return slot->GetObject();
    }
    return nullptr;
}

void RhythmicStepGenerator::ForEachLane(LaneOperation operation, const ModulationSourceData* voices, int lane,
                                        Params& state)
{
    ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& valueLane) { (valueLane.*operation)(voices, lane, state); });
}

void RhythmicStepGenerator::ResetLaneSteps(const ModulationSourceData* voices, int lane, Params& state, int step)
{
    ForEachLaneObject(
        [&](RhythmicStepGeneratorLaneBase& valueLane) { valueLane.SetCurrentStep(voices, lane, state, step); });
    // A lane without steps gives 0 here, which keeps the clamp range valid. With 5 steps the last
    // is 4: a jump to 9 lands on 4 and ends the sequence, a jump to 2 plays on. With a single step
    // every jump ends it.
    const int last = std::max(0, mTimingLane->GetStepCount() - 1);
    SequenceRecord& timing = state.records[Params::kTimingRecord];
    timing.step = std::clamp(step, 0, last);
    // A jump to the last step (the vector envelope's release point) leaves
    // the loop: the sequence ends there instead of going round again.
    if (timing.step == last) {
        timing.running = 0;
        timing.inLoop = 0;
    }
    // A jump leaves the interrupted step: what was left of it is dropped, so
    // the new step lasts its own duration. An overrun (0 or below) is kept,
    // as at any step change.
    state.timing.stepRemaining = std::min(0.0, state.timing.stepRemaining);
    // Runs last because the record and the remaining time are settled only now: 0.3 left over has
    // become 0, while an overrun of -0.002 has stayed.
    mTimingLane->ApplyStep(voices, lane, state);
}

int RhythmicStepGenerator::SnapshotLanes(RhythmicStepGeneratorLaneSnapshot* out, int capacity,
                                         const ModulationSourceData* voices, int lane, Params& state)
{
    int written = 0;
    // Fills the next free entry, or does nothing once `out` is full or null. The master has no
    // lane object, so its step count comes from the control and its mapped step equals the
    // record's.
    auto snapshot = [&](RhythmicStepGeneratorLaneBase* laneObject, SequenceControl& control, int recordIndex) {
        if (written >= capacity || out == nullptr)
            return;
        RhythmicStepGeneratorLaneSnapshot& entry = out[written++];
        const SequenceRecord& record = state.records[recordIndex];
        entry = RhythmicStepGeneratorLaneSnapshot();
        entry.stepCount = laneObject != nullptr ? laneObject->GetStepCount() : control.GetStepCount();
        entry.unmappedStep = record.step;
        entry.mappedStep = laneObject != nullptr ? laneObject->GetCurrentStep(voices, lane, state) : record.step;
        int start = 0;
        control.GetInitialStep(voices, lane, state, nullptr, true, &start);
        entry.startStep = start;
        entry.endStep = control.GetEndStep(voices, lane);
        entry.loopStart = control.GetLoopStart(voices, lane);
        entry.loopEnd = control.GetLoopEnd(voices, lane);
    };
    ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& valueLane) {
        // The mask keeps the record index within 0 to 7.
        snapshot(&valueLane, valueLane.GetSequenceControl(), valueLane.GetStateIndex() & 7);
    });
    // With two value lanes the entries are 0 and 1 for them, 2 for the master and 3 for the timing
    // lane; a capacity of 3 leaves the timing lane out.
    const int masterIndex = written;
    snapshot(nullptr, mMasterControl.GetSequenceControl(), Params::kMasterRecord);
    // True only if the master's entry was really written, so a full or null `out` is not touched.
    if (masterIndex < written) {
        // With a length of 2.0 and a countdown of 0.5 the progress is 1 - 0.25 = 0.75. The test
        // for 0 below avoids the division.
        const double length = state.timing.masterLength;
        out[masterIndex].progress =
            length != 0.0 ? static_cast<float>(1.0 - state.timing.masterCountdown / length) : 0.0f;
    }
    snapshot(mTimingLane.get(), mTimingLane->GetSequenceControl(), Params::kTimingRecord);
    return written;
}

DynamicRhythmicStepGeneratorLane* RhythmicStepGenerator::AddValueLane(int type)
{
    if (type < kFirstAddableType || type > kLastAddableType)
        return nullptr;
    const int index = mLanes.GetNumChildren();
    // The list may decline to make a slot; nothing is changed then and the caller gets null.
    if (mLanes.CreateChildObjectsDirectly(index, 1) != 1)
        return nullptr;
    DynamicRhythmicStepGeneratorLane* slot = mLanes.GetSlot(index);
    slot->GetTypeParameter().SetValue(ParameterValue(std::int32_t{type}), DIRECT);
    return slot;
}

void RhythmicStepGenerator::LinkLanes(int leaving, int leavingCount)
{
    const int count = mLanes.GetNumChildren();
    // Slots about to go are still in the list at this point. With `leaving` 1 and `leavingCount` 2
    // out of four slots, 0 and 3 stay. Leaving the others out keeps the remaining lanes from
    // holding pointers to objects that are about to be deleted.
    auto staying = [&](int index) { return index < leaving || index >= leaving + leavingCount; };
    RhythmicStepGeneratorLaneLinks links;
    links.timingLane = mTimingLane.get();
    for (int i = 0; i < count; ++i) {
        DynamicRhythmicStepGeneratorLane* slot = mLanes.GetSlot(i);
        if (slot == nullptr || !staying(i))
            continue;
        if (slot->GetType() == kSampleType && links.sampleLane == nullptr)
            links.sampleLane = slot->GetObject();
        else if (slot->GetType() == kLaneTypePitch && links.pitchLane == nullptr)
            links.pitchLane = slot->GetObject();
    }
    // A second pass is needed because a lane may stand before the Sample or Pitch slot it is
    // linked to; the links are complete only after the first.
    for (int i = 0; i < count; ++i) {
        DynamicRhythmicStepGeneratorLane* slot = mLanes.GetSlot(i);
        if (slot != nullptr && staying(i) && slot->GetObject() != nullptr)
            slot->GetObject()->LinkLanes(links);
    }
}

void RhythmicStepGenerator::SetTimingMode(bool tempoMode)
{
    mTempoMode = tempoMode;
    mMasterControl.EnableDurationsForMode(tempoMode);
    if (const auto apply = RhythmicStepGeneratorLaneFactory::GetTimingLaneKind().applyTimingMode)
        apply(*mTimingLane, tempoMode);
}

// Hands out a plain pointer into mMasterControl, which stays the same for the generator's life.
// New lane objects do not have it until this runs again.
void RhythmicStepGenerator::HandMasterControlToLanes()
{
    SequenceControl* control = &mMasterControl.GetSequenceControl();
    mTimingLane->SetMasterSequenceControl(control);
    mLanes.SetMasterSequenceControl(control);
}

void RhythmicStepGenerator::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ModulatorWithTriggerBase::HandleChildValueChanged(child, changeType);
    if (child != &mUseMaster)
        return;
    // Runs whichever way the switch went: turning "Use Master" on or off clears the follow setting
    // of each lane, so none keeps a choice made under the earlier value.
    mTimingLane->SetFollowMaster(false);
    for (int i = 0; i < mLanes.GetNumChildren(); ++i) {
        if (RhythmicStepGeneratorLaneBase* lane = mLanes.GetSlot(i)->GetObject())
            lane->SetFollowMaster(false);
    }
}

void RhythmicStepGenerator::WriteToMessage(Message& message) const
{
    // The list and parameter accessors used below are not const; the cast is there to reach them.
    auto& self = const_cast<RhythmicStepGenerator&>(*this);
    self.mUseMaster.StoreValue(*message.mutable_use_master());
    mMasterControl.WriteToMessage(*message.mutable_master_control());
    // A timing kind without a write function still gets its submessage, left without content.
    if (const auto write = RhythmicStepGeneratorLaneFactory::GetTimingLaneKind().write)
        write(*mTimingLane, *message.mutable_timing_lane());
    else
        message.mutable_timing_lane();
    // Slots are appended below, so a message that is used again would otherwise keep its earlier
    // lanes in front of the new ones.
    message.clear_value_lanes();
    for (int i = 0; i < self.mLanes.GetNumChildren(); ++i)
        self.mLanes.GetSlot(i)->WriteToMessage(*message.add_value_lanes());
    if (mModel.storesTrigger)
        self.GetTrigger().WriteToMessage(*message.mutable_trigger());
}

void RhythmicStepGenerator::ReadFromMessage(const Message& message)
{
    mUseMaster.RecallValue(message.use_master());
    mMasterControl.ReadFromMessage(message.master_control());
    if (const auto read = RhythmicStepGeneratorLaneFactory::GetTimingLaneKind().read)
        read(*mTimingLane, message.timing_lane());

    // The stored lanes replace the present ones instead of joining them; each change of the list
    // also relinks the lanes through the hook.
    if (mLanes.GetNumChildren() > 0)
        mLanes.DeleteChildObject(0, mLanes.GetNumChildren(), DIRECT);
    const int stored = message.value_lanes_size();
    const int created = stored > 0 ? mLanes.CreateChildObjectsDirectly(0, stored) : 0;
    // If the list made fewer slots than were stored, the stored lanes beyond that number are
    // dropped.
    for (int i = 0; i < created; ++i)
        mLanes.GetSlot(i)->ReadFromMessage(message.value_lanes(i));
    // The order depends on the slots' kinds, which are known only once every slot has been read.
    mLanes.SortProcessingOrder(mLanes.GetNumChildren());

    // A message without a trigger leaves the present trigger settings as they are.
    if (mModel.storesTrigger && message.has_trigger())
        GetTrigger().ReadFromMessage(message.trigger());
    const auto isTempo = RhythmicStepGeneratorLaneFactory::GetTimingLaneKind().isTempoMode;
    // Applied again because the timing lane has just been read. If its kind cannot tell the mode,
    // the present one is kept, where the constructor falls back to Time mode.
    SetTimingMode(isTempo != nullptr ? isTempo(*mTimingLane) : mTempoMode);
    // The slots were built anew above, so their lane objects need the master's sequence control
    // again.
    HandMasterControlToLanes();
}

} // namespace Quorvane
