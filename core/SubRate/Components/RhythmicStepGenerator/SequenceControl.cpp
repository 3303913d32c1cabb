#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

#include <algorithm>

#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class Descriptor>
Descriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

} // namespace

SequenceControl::SequenceControl(const char* name, int stateIndex, bool fixedRange, bool loopOnly)
    : TypedStorableObjectBase(name),
      mStateIndex(stateIndex),
      mFixedRange(fixedRange),
      mLoopOnly(loopOnly),
      mStartStep("Start Step", fixedRange),
      mEndStep("End Step", fixedRange),
      mLoopStartStep("Loop Start Step", fixedRange),
      mLoopEndStep("Loop End Step", fixedRange)
{
    const RhythmicStepGeneratorDescriptors& descriptors = GetRhythmicStepGeneratorDescriptors();
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    if (!mLoopOnly) {
        AddChildObject(&mStartStep);
        AddChildObject(&mEndStep);
    }
    AddChildObject(&mLoopStartStep);
    AddChildObject(&mLoopEndStep);
    AddParameter(&mLoopRepeatCount, "Loop Repeat Count", Mutable(descriptors.loopRepeat), Int(0));
    AddParameter(&mLoopType, "Loop Type", Mutable(descriptors.loopTypes), Int(kForward));
    AddParameter(&mNoteOnAdvance, "Note On Advance", Mutable(shared.boolModulatable), Int(0));
    AddParameter(&mRandomization, "Randomization", Mutable(shared.boolModulatable), Int(0));
    AddParameter(&mSoloStepIndex, "Solo Step Index", Mutable(descriptors.soloStepIndex), Int(-1));
}

void SequenceControl::AttachStepList(ServerObject* list)
{
    mStepList.store(list, std::memory_order_release);
    if (!mLoopOnly) {
        mStartStep.SetTarget(list);
        mEndStep.SetTarget(list);
    }
    mLoopStartStep.SetTarget(list);
    mLoopEndStep.SetTarget(list);
}

// ----- Per-voice reads. -----

int SequenceControl::LaneValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices,
                               int lane)
{
    return RhythmicStepGeneratorReadCache::RoundedLane(parameter, voices, lane);
}

int SequenceControl::GetStepCount() const
{
    if (const ServerObject* list = GetStepList()) {
        const ChildList* children = list->GetChildList();
        return children != nullptr ? static_cast<int>(children->size()) : 0;
    }
    if (mLoopOnly)
        return mLoopEndStep.GetIntValue() - mLoopStartStep.GetIntValue() + 1;
    return mEndStep.GetIntValue() - mStartStep.GetIntValue() + 1;
}

int SequenceControl::GetEndStep(const ModulationSourceData* voices, int lane) const
{
    const int count = GetStepCount();
    if (mLoopOnly) {
        const int value = std::max(std::min(LaneValue(mLoopEndStep, voices, lane), mLoopEndStep.GetIntValue()),
                                   mLoopStartStep.GetIntValue());
        return std::min(value, count - 1);
    }
    return std::min(LaneValue(mEndStep, voices, lane), count - 1);
}

int SequenceControl::GetLoopEnd(const ModulationSourceData* voices, int lane) const
{
    int value = LaneValue(mLoopEndStep, voices, lane);
    if (mLoopOnly)
        value = std::max(std::min(value, mLoopEndStep.GetIntValue()), mLoopStartStep.GetIntValue());
    return std::min(value, GetStepCount() - 1);
}

int SequenceControl::GetLoopStart(const ModulationSourceData* voices, int lane) const
{
    const int count = GetStepCount();
    if (count < 2)
        return 0;
    int value = LaneValue(mLoopStartStep, voices, lane);
    if (mLoopOnly)
        value = std::max(value, mLoopStartStep.GetIntValue());
    value = std::min({value, GetLoopEnd(voices, lane), count - 1});
    return std::max(value, 0);
}

int SequenceControl::GetStartStep(const ModulationSourceData* voices, int lane) const
{
    if (mLoopOnly)
        return GetLoopStart(voices, lane);
    return std::max(LaneValue(mStartStep, voices, lane), 0);
}

int SequenceControl::GetLoopsLeftAtStart(const ModulationSourceData* voices, int lane) const
{
    const int count = LaneValue(mLoopRepeatCount, voices, lane);
    return count >= kEndlessRepeatCount ? SequenceRecord::kEndless : std::max(count, 0);
}

bool SequenceControl::IsRandomized(const ModulationSourceData* voices, int lane) const
{
    return LaneValue(mRandomization, voices, lane) != 0;
}

bool SequenceControl::IsNoteOnAdvance(const ModulationSourceData* voices, int lane) const
{
    return LaneValue(mNoteOnAdvance, voices, lane) != 0;
}

int SequenceControl::ApplySoloStep(int step) const
{
    const int solo = GetSoloStepIndex();
    if (solo < 0)
        return step;
    return std::max(0, std::min(solo, GetStepCount() - 1));
}

SequenceControl::Bounds SequenceControl::GetBounds(const ModulationSourceData* voices, int lane) const
{
    Bounds b;
    b.count = GetStepCount();
    b.end = GetEndStep(voices, lane);
    b.last = std::max(0, std::min(b.end, b.count - 1));
    b.loopEnd = std::max(0, std::min(GetLoopEnd(voices, lane), b.last));
    b.loopStart = std::max(0, GetLoopStart(voices, lane));
    b.low = std::min({GetStartStep(voices, lane), b.end, b.loopStart});
    b.loopType = LaneValue(mLoopType, voices, lane);
    return b;
}

int SequenceControl::Mapped(int step, const ModulationSourceData* voices, int lane,
                            RhythmicStepGeneratorSubRateParams& state, std::int32_t* mapSlot)
{
    return mapSlot != nullptr ? MapStep(step, voices, lane, state, *mapSlot) : step;
}

// ----- Sequence moves. -----

int SequenceControl::GetInitialStep(const ModulationSourceData* voices, int lane,
                                    RhythmicStepGeneratorSubRateParams& state, std::int32_t* mapSlot,
                                    bool ignoreCursor, int* initialStep, int* endStep)
{
    const int count = GetStepCount();
    if (count < 2) {
        if (initialStep != nullptr)
            *initialStep = 0;
        if (endStep != nullptr)
            *endStep = 0;
        return 0;
    }
    int first = std::min(GetStartStep(voices, lane), count - 1);
    const int end = std::min(GetEndStep(voices, lane), count - 1);
    if (endStep != nullptr)
        *endStep = end;
    if (!ignoreCursor && IsNoteOnAdvance(voices, lane))
        first = mCursor.step;
    const int held = std::max(0, std::min(first, end));
    const int loopEnd = std::max(0, std::min(GetLoopEnd(voices, lane), std::max(0, end)));
    int step = held;
    if (loopEnd < held && LaneValue(mLoopRepeatCount, voices, lane) != 0)
        step = loopEnd;
    if (initialStep != nullptr)
        *initialStep = step;
    return Mapped(step, voices, lane, state, mapSlot);
}

void SequenceControl::Reshuffle(RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record) const
{
    RhythmicStepGeneratorStepListMapPool* pool = state.mapPool;
    if (pool == nullptr || !pool->IsInUse(record.mapEntry))
        return;
    const RhythmicStepGeneratorStepListMapPool::Entry* entry = pool->GetEntry(record.mapEntry);
    pool->Fill(state.RandomSeed(), record.mapEntry, entry->start, entry->end);
}

namespace {

void CountLoopDown(SequenceRecord& record)
{
    if (record.loopsLeft != SequenceRecord::kEndless)
        --record.loopsLeft;
}

} // namespace

void SequenceControl::Advance(int c, const Bounds& b, const ModulationSourceData* voices, int lane,
                              RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record)
{
    const int ls = b.loopStart;
    const int le = b.loopEnd;
    bool turn = false;
    int step = c;
    if (c == le && c != ls) {
        if (record.HasLoopsLeft() || record.backward) {
            turn = true;
        } else if (c + 1 < b.last) {
            step = c + 1;
        } else {
            step = b.last;
            record.running = 0;
        }
    } else if (c > ls && c < le && record.backward) {
        step = c - 1;
        record.inLoop = 1;
    } else if (c == ls && record.backward) {
        if (!record.HasLoopsLeft()) {
            record.backward = 0;
            record.inLoop = 0;
            if (b.loopType == kBackward)
                step = le + 1;
            else if (b.loopType == kBackwardForward)
                step = std::min(c + 1, le);
            else
                step = c;
            if (step >= b.last) {
                step = b.last;
                record.running = 0;
            }
        } else {
            record.inLoop = 1;
            if (b.loopType == kBackward) {
                CountLoopDown(record);
                step = le;
                if (IsRandomized(voices, lane))
                    Reshuffle(state, record);
            } else if (b.loopType == kBackwardForward) {
                record.backward = 0;
                step = std::min(ls + 1, le);
            } else {
                record.backward = 0;
                step = c;
            }
        }
    } else if (c == ls && c == le && !record.backward) {
        if (record.HasLoopsLeft()) {
            turn = true;
        } else if (c + 1 < b.last) {
            step = c + 1;
        } else {
            step = b.last;
            record.running = 0;
        }
    } else if (c + 1 < b.last) {
        step = c + 1;
    } else {
        step = b.last;
        if (!record.HasLoopsLeft())
            record.running = 0;
    }

    if (turn) {
        CountLoopDown(record);
        record.inLoop = 1;
        if (b.loopType != kBackward && IsRandomized(voices, lane))
            Reshuffle(state, record);
        if (b.loopType == kBackwardForward || b.loopType == kBackward) {
            record.backward = 1;
            step = std::max(c - 1, ls);
        } else {
            record.backward = 0;
            step = le < ls ? le : ls;
        }
    }

    if (step >= b.last) {
        step = b.last;
        if (!record.HasLoopsLeft())
            record.running = 0;
    }
    if (step >= ls && step <= le && record.running)
        record.inLoop = 1;
    record.step = step;
}

int SequenceControl::NextStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                              SequenceRecord& record, std::int32_t* mapSlot)
{
    const Bounds b = GetBounds(voices, lane);
    if (b.count < 2) {
        CountLoopDown(record);
        if (record.loopsLeft <= 0) {
            record.running = 0;
            record.inLoop = 0;
        }
        record.step = 0;
        return Mapped(0, voices, lane, state, mapSlot);
    }
    if (state.generatorKind == RhythmicStepGeneratorSubRateParams::kVectorEnvelopeKind && record.loopsLeft == 0 &&
        record.step == 3)
        return Mapped(std::max(3, b.low), voices, lane, state, mapSlot);

    const auto endsHere = [&b](int step) { return step >= b.last && b.loopEnd < b.last; };
    int c = record.step;
    if (record.inLoop) {
        if (c >= b.loopStart && c <= b.loopEnd) {
            record.inLoop = record.loopsLeft != 0 ? 1 : 0;
        } else if (c > b.loopEnd) {
            if (b.loopType == kBackwardForward || b.loopType == kBackward) {
                c = b.loopStart;
                record.backward = 1;
            } else {
                c = b.loopEnd;
            }
        } else {
            if (b.loopType == kBackwardForward) {
                c = b.loopEnd;
                record.backward = 0;
            } else if (b.loopType == kBackward) {
                c = b.loopStart;
                record.backward = 1;
            } else {
                c = b.loopEnd;
            }
        }
    }
    if (endsHere(c)) {
        record.step = b.last;
        record.running = 0;
        return Mapped(std::max(b.last, b.low), voices, lane, state, mapSlot);
    }
    Advance(c, b, voices, lane, state, record);
    return Mapped(std::max(record.step, b.low), voices, lane, state, mapSlot);
}

int SequenceControl::PeekNextStep(int step, const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state, std::int32_t* mapSlot,
                                  const SequenceRecord& record)
{
    const int count = GetStepCount();
    if (count < 2)
        return 0;
    if (state.generatorKind == RhythmicStepGeneratorSubRateParams::kVectorEnvelopeKind && record.loopsLeft == 0 &&
        step == 3)
        return Mapped(3, voices, lane, state, mapSlot);
    const int end = std::min(GetEndStep(voices, lane), count - 1);
    const int loopEnd = std::min(GetLoopEnd(voices, lane), end);
    if (step >= end && loopEnd < end)
        return Mapped(end, voices, lane, state, mapSlot);
    const int ls = std::clamp(LaneValue(mLoopStartStep, voices, lane), 0, count - 1);
    const int type = LaneValue(mLoopType, voices, lane);
    int next;
    if (step == ls && record.backward) {
        if (type == kBackwardForward)
            next = std::min(step + 1, end);
        else if (type == kBackward)
            next = record.HasLoopsLeft() ? loopEnd : std::min(loopEnd + 1, end);
        else
            next = step;
    } else if (step == ls && ls != loopEnd) {
        next = std::min(step + 1, end);
    } else if (step > ls && step < loopEnd) {
        next = record.backward ? step - 1 : step + 1;
    } else if (step == loopEnd && record.HasLoopsLeft()) {
        if (type == kForward)
            next = loopEnd < ls ? loopEnd : ls;
        else
            next = std::max(step - 1, ls);
    } else {
        next = std::min(step + 1, end);
    }
    return Mapped(next, voices, lane, state, mapSlot);
}

int SequenceControl::PeekStepAfterInitial(const ModulationSourceData* voices, int lane,
                                          RhythmicStepGeneratorSubRateParams& state, std::int32_t* mapSlot)
{
    const int count = GetStepCount();
    if (count < 2)
        return 0;
    if (IsNoteOnAdvance(voices, lane))
        return PeekNextStep(mCursor.step, voices, lane, state, mapSlot, mCursor);
    const int start = std::clamp(GetStartStep(voices, lane), 0, count - 1);
    int next = start + 1;
    if (LaneValue(mLoopRepeatCount, voices, lane) != 0 && start == GetLoopEnd(voices, lane))
        next = start;
    next = std::min(next, GetEndStep(voices, lane));
    return Mapped(next, voices, lane, state, mapSlot);
}

int SequenceControl::MapStep(int step, const ModulationSourceData* voices, int lane,
                             RhythmicStepGeneratorSubRateParams& state, std::int32_t& mapIndex)
{
    if (!IsRandomized(voices, lane))
        return step;
    RhythmicStepGeneratorStepListMapPool* pool = state.mapPool;
    if (pool == nullptr)
        return step;
    const int first = GetInitialStep(voices, lane, state, nullptr, true);
    const int last = GetEndStep(voices, lane);
    if (step < first || step > last)
        return step;

    int entryIndex;
    const RhythmicStepGeneratorSubRateParams* shared = state.sharedMapState;
    if (shared != nullptr && shared->started && mStateIndex >= 0 &&
        mStateIndex < RhythmicStepGeneratorSubRateParams::kRecordCount) {
        entryIndex = shared->records[mStateIndex].mapEntry;
    } else {
        if (!pool->IsInUse(mapIndex))
            mapIndex = pool->Acquire(state.RandomSeed(), first, last);
        if (mapIndex < 0)
            return step;
        const RhythmicStepGeneratorStepListMapPool::Entry* entry = pool->GetEntry(mapIndex);
        if (entry->start != first || entry->end != last)
            pool->Fill(state.RandomSeed(), mapIndex, first, last);
        entryIndex = mapIndex;
    }
    if (!pool->IsInUse(entryIndex))
        return step;
    const RhythmicStepGeneratorStepListMapPool::Entry* entry = pool->GetEntry(entryIndex);
    const int offset = step - entry->start;
    if (offset < 0 || offset >= static_cast<int>(entry->order.size()))
        return step;
    return entry->order[static_cast<std::size_t>(offset)];
}

bool SequenceControl::IsStepReachedInLoop(int step, int repeatCount, const SequenceRecord& record)
{
    if (!record.inLoop || !record.running)
        return true;
    const std::int64_t passes = static_cast<std::int64_t>(repeatCount) - record.loopsLeft;
    if (passes > 1)
        return true;
    if (passes == 1)
        return record.backward ? step >= record.step : record.step >= step;
    return false;
}

// ----- The note-on cursor. -----

void SequenceControl::AdvanceCursor(const ModulationSourceData* voices, int lane,
                                    RhythmicStepGeneratorSubRateParams& state)
{
    if (IsResetPending() || state.sharedMapState != nullptr)
        return;
    NextStep(voices, lane, state, mCursor, nullptr);
    if (mCursor.step >= GetEndStep(voices, lane) && !mCursor.HasLoopsLeft())
        SetResetPending();
}

void SequenceControl::ResetCursor(const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    if (!IsResetPending() || state.sharedMapState != nullptr)
        return;
    mCursor.step = GetInitialStep(voices, lane, state, nullptr, true);
    mCursor.backward = 0;
    mCursor.inLoop = 0;
    mCursor.running = 1;
    mCursor.loopsLeft = GetLoopsLeftAtStart(voices, lane);
    mResetPending.store(false, std::memory_order_release);
}

void SequenceControl::StepCursor(const ModulationSourceData* voices, int lane,
                                 RhythmicStepGeneratorSubRateParams& state)
{
    if (IsResetPending())
        ResetCursor(voices, lane, state);
    else
        AdvanceCursor(voices, lane, state);
}

// ----- Constraints. -----

void SequenceControl::HandleChildValueAboutToChange(Object* child, ParameterValue& value)
{
    TypedStorableObjectBase::HandleChildValueAboutToChange(child, value);
    if (value.GetType() != ParameterValue::INT)
        return;
    auto* index = dynamic_cast<SequenceControlStepIndex*>(child);
    if (index == nullptr || index->IsFollowingList())
        return;
    int proposed = value.GetAsInt();
    if (proposed < 0)
        return;  // a null index takes part in no rule
    const auto set = [](const SequenceControlStepIndex& other) { return other.GetIntValue() >= 0; };
    const bool hasEnd = !mLoopOnly && set(mEndStep);
    if (index == &mStartStep) {
        if (hasEnd)
            proposed = std::min(proposed, mEndStep.GetIntValue());
    } else if (index == &mEndStep) {
        if (set(mStartStep))
            proposed = std::max(proposed, mStartStep.GetIntValue());
    } else if (index == &mLoopStartStep) {
        if (hasEnd)
            proposed = std::min(proposed, mEndStep.GetIntValue());
        if (set(mLoopEndStep) && mLoopEndStep.GetIntValue() < proposed)
            SetIndex(mLoopEndStep, proposed);
    } else if (index == &mLoopEndStep) {
        if (hasEnd)
            proposed = std::min(proposed, mEndStep.GetIntValue());
        if (set(mLoopStartStep))
            proposed = std::max(proposed, mLoopStartStep.GetIntValue());
    }
    proposed = std::clamp(proposed, index->GetMinimumInt(), std::max(index->GetMinimumInt(), index->GetMaximumInt()));
    value = Int(proposed);
}

void SequenceControl::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (child == &mEndStep && !mLoopOnly && changeType != UNDO_REDO && !mEndStep.IsFollowingList())
        LowerLoopPointsToEnd();
    else if (child == &mLoopRepeatCount || child == &mNoteOnAdvance)
        SetResetPending();
}

void SequenceControl::SetIndex(SequenceControlStepIndex& index, int value)
{
    index.SetValue(Int(value), DIRECT);
}

void SequenceControl::LowerLoopPointsToEnd()
{
    if (mLoopOnly)
        return;
    const int end = mEndStep.GetIntValue();
    if (end < 0)
        return;
    // The start first: the loop end may not go below it.
    if (mLoopStartStep.GetIntValue() > end)
        SetIndex(mLoopStartStep, end);
    if (mLoopEndStep.GetIntValue() > end)
        SetIndex(mLoopEndStep, end);
}

// ----- Storage. -----

void SequenceControl::WriteToMessage(ZarnProtocolMessage::SequenceControlParams& message) const
{
    auto& self = const_cast<SequenceControl&>(*this);
    if (mLoopOnly) {
        self.mLoopStartStep.StoreValue(*message.mutable_start_step());
        self.mLoopEndStep.StoreValue(*message.mutable_end_step());
    } else {
        self.mStartStep.StoreValue(*message.mutable_start_step());
        self.mEndStep.StoreValue(*message.mutable_end_step());
    }
    self.mLoopStartStep.StoreValue(*message.mutable_loop_start_step());
    self.mLoopEndStep.StoreValue(*message.mutable_loop_end_step());
    self.mLoopRepeatCount.StoreValue(*message.mutable_loop_repeat_count());
    self.mLoopType.StoreValue(*message.mutable_loop_type());
    self.mNoteOnAdvance.StoreValue(*message.mutable_note_on_advance());
    self.mRandomization.StoreValue(*message.mutable_randomization());
}

void SequenceControl::ReadFromMessage(const ZarnProtocolMessage::SequenceControlParams& message)
{
    // The lower indexes go to their lowest value first, so that the stored
    // values meet no constraint left over from the current ones.
    const auto lower = [](SequenceControlStepIndex& index) {
        if (index.GetIntValue() >= 0)
            SetIndex(index, index.GetMinimumInt());
    };
    if (!mLoopOnly)
        lower(mStartStep);
    lower(mLoopStartStep);
    lower(mLoopEndStep);
    if (!mLoopOnly) {
        mEndStep.RecallValue(message.end_step());
        mStartStep.RecallValue(message.start_step());
    }
    mLoopEndStep.RecallValue(message.loop_end_step());
    mLoopStartStep.RecallValue(message.loop_start_step());
    LowerLoopPointsToEnd();
    mLoopRepeatCount.RecallValue(message.loop_repeat_count());
    mLoopType.RecallValue(message.loop_type());
    mNoteOnAdvance.RecallValue(message.note_on_advance());
    mRandomization.RecallValue(message.randomization());
}

} // namespace Quorvane
