/*
 * Moves a voice through a range of steps with a repeating loop and answers which step to play.
 * StartRecord places a record, NextStep moves it (GetBounds limits the settings, Advance decides
 * the move), and the Peek methods look ahead without changing the record. A record's `step` is the
 * position before shuffling; MapStepOf turns it into the shuffled step for the answer alone. One
 * cursor, common to the notes of the control, carries the position from note to note for "Note On
 * Advance". On the edit side, the child-value handlers keep the start, end and loop points in
 * order.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

#include <algorithm>
#include <bit>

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
    // A loop-only control does not register Start Step and End Step; StartStepOf and EndStepOf
    // then derive both limits from the loop points.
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
    // The release store publishes the list to readers on other threads. From then on GetStepCount
    // counts the list's children instead of the span between the indexes.
    mStepList.store(list, std::memory_order_release);
    if (!mLoopOnly) {
        mStartStep.SetTarget(list);
        mEndStep.SetTarget(list);
    }
    mLoopStartStep.SetTarget(list);
    mLoopEndStep.SetTarget(list);
}

// ----- Per-voice reads. -----

// Inline: each setting a per-voice operation reads comes through here.
inline int SequenceControl::LaneValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices,
                                      int lane)
{
    return RhythmicStepGeneratorReadCache::RoundedLane(parameter, voices, lane);
}

// With a list attached the count is its number of children, 0 when it has no child list. Without
// one it is the unmodulated span: indexes 2 and 5 give 4 steps.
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

// The settings one per-voice operation reads for one voice lane, each read
// when first asked for and then held for the rest of the operation: nothing
// an operation does moves the step count or a modulated value, so a setting
// it needs in several places (the end and loop points of the bounds, the
// range of the step map) is read once.
class SequenceControl::LaneReads {
public:
    LaneReads(const SequenceControl& control, const ModulationSourceData* voices, int lane)
        : mControl(control), mVoices(voices), mLane(lane)
    {
    }
    LaneReads(const LaneReads&) = delete;
    LaneReads& operator=(const LaneReads&) = delete;

    int Count()
    {
        if ((mHave & kCountBit) == 0) {
            mWords[kCountWord] = mControl.GetStepCount();
            mHave |= kCountBit;
        }
        return mWords[kCountWord];
    }
    int Start() { return Value(kStartWord, mControl.mStartStep); }
    int End() { return Value(kEndWord, mControl.mEndStep); }
    int LoopStart() { return Value(kLoopStartWord, mControl.mLoopStartStep); }
    int LoopEnd() { return Value(kLoopEndWord, mControl.mLoopEndStep); }
    int RepeatCount() { return Value(kRepeatWord, mControl.mLoopRepeatCount); }
    int LoopType() { return Value(kLoopTypeWord, mControl.mLoopType); }
    bool NoteOnAdvance() { return Value(kNoteOnAdvanceWord, mControl.mNoteOnAdvance) != 0; }
    bool Randomized() { return Value(kRandomizationWord, mControl.mRandomization) != 0; }

    // Whether each setting read so far (the step count aside) is held for
    // the pass and alike in every lane of `lanes`.
    bool ReadAlikeIn(std::uint32_t lanes) const
    {
        // The order must match enum Word, because the position in this array is also the bit in
        // `mHave` and the place in `mWords`. The null stands for the step count, which is no
        // parameter.
        const ModulatableIntParameterBase* const parameters[kWordCount] = {
            nullptr, &mControl.mStartStep, &mControl.mEndStep, &mControl.mLoopStartStep, &mControl.mLoopEndStep,
            &mControl.mLoopRepeatCount, &mControl.mLoopType, &mControl.mNoteOnAdvance, &mControl.mRandomization};
        // Settings not read so far are skipped, since they had no influence on the answer being
        // shared.
        for (int word = kStartWord; word < kWordCount; ++word) {
            if ((mHave & (1u << word)) == 0)
                continue;
            Int4 value;
            // A setting whose four lane values are not held for the pass cannot be compared here,
            // so the lanes count as different.
            if (!RhythmicStepGeneratorReadCache::RoundedForPass(*parameters[word], mVoices, value))
                return false;
            // Lanes outside the mask may differ. With `lanes` 0101 and equal values in 0111, the
            // masked result is 0101 and the setting passes.
            if ((CompareEqual(value, Int4(mWords[word])).SignBits() & lanes) != lanes)
                return false;
        }
        return true;
    }

private:
    enum Word { kCountWord, kStartWord, kEndWord, kLoopStartWord, kLoopEndWord, kRepeatWord, kLoopTypeWord,
                kNoteOnAdvanceWord, kRandomizationWord, kWordCount };
    static constexpr std::uint32_t kCountBit = 1u << kCountWord;

    int Value(Word word, const ModulatableIntParameterBase& parameter)
    {
        const std::uint32_t bit = 1u << word;
        if ((mHave & bit) == 0) {
            mWords[word] = LaneValue(parameter, mVoices, mLane);
            mHave |= bit;
        }
        return mWords[word];
    }

    const SequenceControl& mControl;
    const ModulationSourceData* mVoices;
    const int mLane;
    // Left uninitialized; a word may be read only once its bit in `mHave` is set.
    std::int32_t mWords[kWordCount];
    std::uint32_t mHave = 0;
};

// Inline: the reads of the bounds are a few comparisons each.
inline int SequenceControl::EndStepOf(LaneReads& r) const
{
    // In a loop-only control, modulation can shorten the sequence but not lengthen it past the set
    // loop points. With loop points 2 and 6, a modulated 9 gives 6 and a modulated 0 gives 2. The
    // last line then limits the value to the step count, which gives -1 for an empty list, so
    // callers test the count or clamp.
    if (mLoopOnly) {
        const int value = std::max(std::min(r.LoopEnd(), mLoopEndStep.GetIntValue()), mLoopStartStep.GetIntValue());
        return std::min(value, r.Count() - 1);
    }
    return std::min(r.End(), r.Count() - 1);
}

inline int SequenceControl::LoopEndOf(LaneReads& r) const
{
    // Outside loop-only mode the result is limited by the step count but not by the end step;
    // GetBounds, InitialStepOf and PeekNextStepOf apply that limit themselves.
    int value = r.LoopEnd();
    if (mLoopOnly)
        value = std::max(std::min(value, mLoopEndStep.GetIntValue()), mLoopStartStep.GetIntValue());
    return std::min(value, r.Count() - 1);
}

inline int SequenceControl::LoopStartOf(LaneReads& r) const
{
    // The answer is never negative and, from two steps up, not above a loop end that is itself 0
    // or more. A loop start modulated to 6 with the loop end at 4 becomes 4.
    const int count = r.Count();
    if (count < 2)
        return 0;
    int value = r.LoopStart();
    if (mLoopOnly)
        value = std::max(value, mLoopStartStep.GetIntValue());
    value = std::min({value, LoopEndOf(r), count - 1});
    return std::max(value, 0);
}

inline int SequenceControl::StartStepOf(LaneReads& r) const
{
    // The upper limit is left to the callers: a modulated start may still lie beyond the end step
    // here.
    if (mLoopOnly)
        return LoopStartOf(r);
    return std::max(r.Start(), 0);
}

int SequenceControl::GetEndStep(const ModulationSourceData* voices, int lane) const
{
    LaneReads r(*this, voices, lane);
    return EndStepOf(r);
}

int SequenceControl::GetLoopEnd(const ModulationSourceData* voices, int lane) const
{
    LaneReads r(*this, voices, lane);
    return LoopEndOf(r);
}

int SequenceControl::GetLoopStart(const ModulationSourceData* voices, int lane) const
{
    LaneReads r(*this, voices, lane);
    return LoopStartOf(r);
}

int SequenceControl::GetStartStep(const ModulationSourceData* voices, int lane) const
{
    LaneReads r(*this, voices, lane);
    return StartStepOf(r);
}

int SequenceControl::GetLoopsLeftAtStart(const ModulationSourceData* voices, int lane) const
{
    LaneReads r(*this, voices, lane);
    const int count = r.RepeatCount();
    // Counts from kEndlessRepeatCount upwards become the endless mark, which CountLoopDown leaves
    // alone; a negative modulated count becomes 0.
    return count >= kEndlessRepeatCount ? SequenceRecord::kEndless : std::max(count, 0);
}

bool SequenceControl::IsRandomized(const ModulationSourceData* voices, int lane) const
{
    LaneReads r(*this, voices, lane);
    return r.Randomized();
}

bool SequenceControl::IsNoteOnAdvance(const ModulationSourceData* voices, int lane) const
{
    LaneReads r(*this, voices, lane);
    return r.NoteOnAdvance();
}

// A solo index below 0 means no solo. Otherwise the solo step replaces the given one, held inside
// the sequence: solo 7 with four steps gives 3, and with no steps 0.
int SequenceControl::ApplySoloStep(int step) const
{
    const int solo = GetSoloStepIndex();
    if (solo < 0)
        return step;
    return std::max(0, std::min(solo, GetStepCount() - 1));
}

// Gathers the limits for one move. `last` and `loopEnd` are held to the end step but `loopStart`
// is not, so modulation can leave the loop start above the loop end: end 3 with loop points 5 and
// 7 gives `last` 3, `loopEnd` 3 and `loopStart` 5. Advance handles that case.
inline SequenceControl::Bounds SequenceControl::GetBounds(LaneReads& r) const
{
    Bounds b;
    b.count = r.Count();
    b.end = EndStepOf(r);
    b.last = std::max(0, std::min(b.end, b.count - 1));
    b.loopEnd = std::max(0, std::min(LoopEndOf(r), b.last));
    b.loopStart = std::max(0, LoopStartOf(r));
    // The lowest position that may be answered. With start 4, end 7 and loop start 2 it is 2, so a
    // loop can return to steps before the start.
    b.low = std::min({StartStepOf(r), b.end, b.loopStart});
    return b;
}

// A null `mapSlot` asks for the plain position. The cursor is moved that way, so it never takes a
// map entry from the pool.
inline int SequenceControl::Mapped(int step, LaneReads& r, RhythmicStepGeneratorSubRateParams& state,
                                   std::int32_t* mapSlot)
{
    return mapSlot != nullptr ? MapStepOf(step, r, state, *mapSlot) : step;
}

// A vector envelope with no loops left stays on step 3 until something outside the move changes
// its record. Other generator kinds are never held.
inline bool SequenceControl::IsHeldAtLoopEnd(const RhythmicStepGeneratorSubRateParams& state,
                                             const SequenceRecord& record, int step)
{
    return state.generatorKind == RhythmicStepGeneratorSubRateParams::kVectorEnvelopeKind && record.loopsLeft == 0 &&
           step == 3;
}

// ----- Sequence moves. -----

inline int SequenceControl::InitialStepOf(LaneReads& r, bool ignoreCursor, int* endStep) const
{
    // Finds the position before shuffling. `endStep`, when given, is written on both paths, so the
    // caller may rely on it even for a sequence of fewer than two steps.
    const int count = r.Count();
    if (count < 2) {
        if (endStep != nullptr)
            *endStep = 0;
        return 0;
    }
    int first = std::min(StartStepOf(r), count - 1);
    const int end = std::min(EndStepOf(r), count - 1);
    if (endStep != nullptr)
        *endStep = end;
    // The cursor takes the place of the start step, and then passes through the same limits,
    // because the end step may have moved below it since the last note.
    if (!ignoreCursor && r.NoteOnAdvance())
        first = mCursor.step;
    const int held = std::max(0, std::min(first, end));
    const int loopEnd = std::max(0, std::min(LoopEndOf(r), std::max(0, end)));
    int step = held;
    // A start beyond the loop end would never reach the loop, so it is pulled back while repeats
    // are asked for. With start 6, end 7 and loop end 4, a repeat count of 2 starts at 4 and a
    // count of 0 starts at 6.
    if (loopEnd < held && r.RepeatCount() != 0)
        step = loopEnd;
    return step;
}

// `initialStep` receives the position and the return value is the shuffled step; a record must be
// given the position, since later moves count from it.
int SequenceControl::GetInitialStep(const ModulationSourceData* voices, int lane,
                                    RhythmicStepGeneratorSubRateParams& state, std::int32_t* mapSlot,
                                    bool ignoreCursor, int* initialStep, int* endStep)
{
    LaneReads r(*this, voices, lane);
    const int step = InitialStepOf(r, ignoreCursor, endStep);
    if (initialStep != nullptr)
        *initialStep = step;
    if (r.Count() < 2)
        return 0;
    return Mapped(step, r, state, mapSlot);
}

// Sets `loopsLeft` and `step` and may acquire a map entry into the record. `running`, `backward`
// and `inLoop` are not touched, so the caller has to set them.
int SequenceControl::StartRecord(const ModulationSourceData* voices, int lane,
                                 RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record, int& endStep)
{
    LaneReads r(*this, voices, lane);
    const int repeat = r.RepeatCount();
    record.loopsLeft = repeat >= kEndlessRepeatCount ? SequenceRecord::kEndless : std::max(repeat, 0);
    const int step = InitialStepOf(r, false, nullptr);
    record.step = step;
    endStep = EndStepOf(r);
    if (r.Count() < 2)
        return 0;
    return MapStepOf(step, r, state, record.mapEntry);
}

// Draws a new order for the range the entry already has. A record without an entry of its own,
// such as one that plays another state's map, is left alone and draws nothing from the seed.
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

// Moves the record one step from `c`, which NextStepOf may have pulled back to a loop point and
// which can thus differ from `record.step`. The cases are the loop end, the inside of the loop
// going backward, the loop start going backward, a loop of one step, and plain forward motion.
// `turn` defers the work of turning at the loop end, so that a loop of one step can share it.
void SequenceControl::Advance(int c, const Bounds& b, LaneReads& r, RhythmicStepGeneratorSubRateParams& state,
                              SequenceRecord& record)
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
        // The last backward pass has arrived at the loop start. With loop points 2 and 5,
        // kBackward has played the loop and goes on at 6, kBackwardForward goes forward again from
        // 3, and any other type plays step 2 once more with the direction cleared.
        if (!record.HasLoopsLeft()) {
            record.backward = 0;
            record.inLoop = 0;
            if (r.LoopType() == kBackward)
                step = le + 1;
            else if (r.LoopType() == kBackwardForward)
                step = std::min(c + 1, le);
            else
                step = c;
            // Leaving the loop can land past the sequence: with loop end 5 and `last` 5, step 6 is
            // brought back to 5 and the record stops.
            if (step >= b.last) {
                step = b.last;
                record.running = 0;
            }
        } else {
            record.inLoop = 1;
            if (r.LoopType() == kBackward) {
                CountLoopDown(record);
                step = le;
                if (r.Randomized())
                    Reshuffle(state, record);
            } else if (r.LoopType() == kBackwardForward) {
                // No loop is counted here: a back-and-forth loop spends its loop when it turns at
                // the loop end. The limit to `le` keeps the step inside the loop.
                record.backward = 0;
                step = std::min(ls + 1, le);
            } else {
                record.backward = 0;
                step = c;
            }
        }
    } else if (c == ls && c == le && !record.backward) {
        // A loop of one step repeats by turning on the spot: every branch of the turn gives `ls`
        // again, and each repeat spends a loop unless the loop is endless.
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
        // Turning spends one loop. At step 5 of a loop 2 .. 5 with two loops left, one remains; a
        // forward loop goes to 2, while the two backward types go to 4 with `backward` set.
        CountLoopDown(record);
        record.inLoop = 1;
        // kBackward is left out because it reshuffles at the loop start instead, when it jumps
        // back to the loop end.
        if (r.LoopType() != kBackward && r.Randomized())
            Reshuffle(state, record);
        if (r.LoopType() == kBackwardForward || r.LoopType() == kBackward) {
            record.backward = 1;
            step = std::max(c - 1, ls);
        } else {
            record.backward = 0;
            // With the loop start above the loop end (5 and 3) the step stays at 3, since going to
            // 5 would pass the end step.
            step = le < ls ? le : ls;
        }
    }

    // Arriving on the last step ends the sequence unless loops are left. A loop that ends on the
    // last step must stay running, so that the next move can turn there.
    if (step >= b.last) {
        step = b.last;
        if (!record.HasLoopsLeft())
            record.running = 0;
    }
    // Reaching the loop range marks the record as in the loop, which lets NextStepOf bring it back
    // if modulation later moves the loop points away from it.
    if (step >= ls && step <= le && record.running)
        record.inLoop = 1;
    record.step = step;
}

int SequenceControl::NextStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                              SequenceRecord& record, std::int32_t* mapSlot)
{
    LaneReads r(*this, voices, lane);
    return NextStepOf(r, state, record, mapSlot);
}

// Moves the record and answers the step to play. The order matters: the short sequence and the
// held envelope answer first, then a position left outside its loop is brought back, and only then
// is the end tested, because that correction can move the position off the end.
int SequenceControl::NextStepOf(LaneReads& r, RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record,
                                std::int32_t* mapSlot)
{
    // A sequence of fewer than two steps needs none of the other settings.
    if (r.Count() < 2) {
        // A sequence of fewer than two steps still uses up its loops: with `loopsLeft` at 2, the
        // first call leaves 1 and the second leaves 0 and stops the record.
        CountLoopDown(record);
        if (record.loopsLeft <= 0) {
            record.running = 0;
            record.inLoop = 0;
        }
        record.step = 0;
        return Mapped(0, r, state, mapSlot);
    }
    const Bounds b = GetBounds(r);
    if (IsHeldAtLoopEnd(state, record, record.step))
        return Mapped(std::max(3, b.low), r, state, mapSlot);

    // True only where the loop ends before the last step. When both coincide, Advance must decide,
    // since loops may still be left.
    const auto endsHere = [&b](int step) { return step >= b.last && b.loopEnd < b.last; };
    int c = record.step;
    // Modulation can move the loop points while a record is in the loop. At position 5 of a
    // forward loop 2 .. 5 whose end drops to 3, `c` becomes 3, and with loops left Advance turns
    // from there to 2. Backward types are placed at the loop point from which their motion
    // continues.
    if (record.inLoop) {
        if (c >= b.loopStart && c <= b.loopEnd) {
            record.inLoop = record.loopsLeft != 0 ? 1 : 0;
        } else if (c > b.loopEnd) {
            if (r.LoopType() == kBackwardForward || r.LoopType() == kBackward) {
                c = b.loopStart;
                record.backward = 1;
            } else {
                c = b.loopEnd;
            }
        } else {
            if (r.LoopType() == kBackwardForward) {
                c = b.loopEnd;
                record.backward = 0;
            } else if (r.LoopType() == kBackward) {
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
        return Mapped(std::max(b.last, b.low), r, state, mapSlot);
    }
    Advance(c, b, r, state, record);
    // Only the answer is raised to `low`; the record keeps the position Advance chose.
    return Mapped(std::max(record.step, b.low), r, state, mapSlot);
}

int SequenceControl::PeekNextStep(int step, const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state, std::int32_t* mapSlot,
                                  const SequenceRecord& record)
{
    LaneReads r(*this, voices, lane);
    return PeekNextStepOf(step, r, state, mapSlot, record);
}

// Answers what would follow `step` without changing the record. With a map slot it can still
// acquire or refill a map entry and so advance the state's random seed.
int SequenceControl::PeekNextStepOf(int step, LaneReads& r, RhythmicStepGeneratorSubRateParams& state,
                                    std::int32_t* mapSlot, const SequenceRecord& record)
{
    const int count = r.Count();
    if (count < 2)
        return 0;
    if (IsHeldAtLoopEnd(state, record, step))
        return Mapped(3, r, state, mapSlot);
    const int end = std::min(EndStepOf(r), count - 1);
    const int loopEnd = std::min(LoopEndOf(r), end);
    // The sequence has ended behind its loop, so the end step is its own successor.
    if (step >= end && loopEnd < end)
        return Mapped(end, r, state, mapSlot);
    const int ls = std::clamp(r.LoopStart(), 0, count - 1);
    int next;
    // Going backward at the loop start of 2 .. 5 with end 7, kBackwardForward answers 3. kBackward
    // answers 5 while loops are left and 6 after the last one.
    if (step == ls && record.backward) {
        if (r.LoopType() == kBackwardForward)
            next = std::min(step + 1, end);
        else if (r.LoopType() == kBackward)
            next = record.HasLoopsLeft() ? loopEnd : std::min(loopEnd + 1, end);
        else
            next = step;
    } else if (step == ls && ls != loopEnd) {
        next = std::min(step + 1, end);
    } else if (step > ls && step < loopEnd) {
        next = record.backward ? step - 1 : step + 1;
    } else if (step == loopEnd && record.HasLoopsLeft()) {
        // At the loop end with loops left, a forward loop returns to its start, or stays at the
        // loop end when that lies lower; the backward types go one step down, but not below the
        // loop start.
        if (r.LoopType() == kForward)
            next = loopEnd < ls ? loopEnd : ls;
        else
            next = std::max(step - 1, ls);
    } else {
        next = std::min(step + 1, end);
    }
    return Mapped(next, r, state, mapSlot);
}

// Tells which step follows the first one of a note before any record exists. With "Note On
// Advance" the cursor serves as both position and record, so its direction and loops count too.
int SequenceControl::PeekStepAfterInitial(const ModulationSourceData* voices, int lane,
                                          RhythmicStepGeneratorSubRateParams& state, std::int32_t* mapSlot)
{
    LaneReads r(*this, voices, lane);
    const int count = r.Count();
    if (count < 2)
        return 0;
    if (r.NoteOnAdvance())
        return PeekNextStepOf(mCursor.step, r, state, mapSlot, mCursor);
    const int start = std::clamp(StartStepOf(r), 0, count - 1);
    int next = start + 1;
    // A start on the loop end repeats itself while repeats are asked for: start 3 and loop end 3
    // answer 3, not 4.
    if (r.RepeatCount() != 0 && start == LoopEndOf(r))
        next = start;
    next = std::min(next, EndStepOf(r));
    return Mapped(next, r, state, mapSlot);
}

int SequenceControl::MapStep(int step, const ModulationSourceData* voices, int lane,
                             RhythmicStepGeneratorSubRateParams& state, std::int32_t& mapIndex)
{
    LaneReads r(*this, voices, lane);
    return MapStepOf(step, r, state, mapIndex);
}

// Answers the shuffled step, or `step` itself whenever no usable map exists. The range leaves the
// cursor out because the cursor moves between notes, and a range that moved with it would force a
// new shuffle. For a range 2 .. 5 with the order 4, 2, 5, 3, step 3 has offset 1 and becomes 2.
int SequenceControl::MapStepOf(int step, LaneReads& r, RhythmicStepGeneratorSubRateParams& state,
                               std::int32_t& mapIndex)
{
    if (!r.Randomized())
        return step;
    RhythmicStepGeneratorStepListMapPool* pool = state.mapPool;
    if (pool == nullptr)
        return step;
    // The range is the initial step (the cursor ignored) to the end step.
    const int first = InitialStepOf(r, true, nullptr);
    const int last = EndStepOf(r);
    // A loop can start before the start step; such positions have no place in the order and play
    // unshuffled.
    if (step < first || step > last)
        return step;

    int entryIndex;
    const RhythmicStepGeneratorSubRateParams* shared = state.sharedMapState;
    // A started shared state lends its entry for reading. Nothing is acquired or refilled in this
    // branch, since the entry belongs to the other state's record.
    if (shared != nullptr && shared->started && mStateIndex >= 0 &&
        mStateIndex < RhythmicStepGeneratorSubRateParams::kRecordCount) {
        entryIndex = shared->records[mStateIndex].mapEntry;
    } else {
        // The entry is acquired at first need and then kept in the caller's slot. When the pool is
        // exhausted, the slot holds -1 and the sequence plays in order until a later call
        // succeeds.
        if (!pool->IsInUse(mapIndex))
            mapIndex = pool->Acquire(state.RandomSeed(), first, last);
        if (mapIndex < 0)
            return step;
        const RhythmicStepGeneratorStepListMapPool::Entry* entry = pool->GetEntry(mapIndex);
        // An edit or modulation has changed the range, so the same entry is shuffled again; the
        // old order could name steps outside the new range.
        if (entry->start != first || entry->end != last)
            pool->Fill(state.RandomSeed(), mapIndex, first, last);
        entryIndex = mapIndex;
    }
    // A shared state's record may hold no entry, in which case the step plays unshuffled.
    if (!pool->IsInUse(entryIndex))
        return step;
    const RhythmicStepGeneratorStepListMapPool::Entry* entry = pool->GetEntry(entryIndex);
    const int offset = step - entry->start;
    // The order holds at most 64 steps and a shared entry may cover another range. With range 0 ..
    // 99, offset 70 finds no place and step 70 is played as it is.
    if (offset < 0 || offset >= static_cast<int>(entry->order.size()))
        return step;
    return entry->order[static_cast<std::size_t>(offset)];
}

// Maps the step once and answers the mask of lanes for which `mapped` holds. For `lanes` 1010 that
// is 1010 when the settings agree and 0010 when they do not, leaving lane 3 to another call. An
// empty mask answers 0 and leaves `mapped` untouched.
std::uint32_t SequenceControl::MapStepOfAlikeLanes(int step, const ModulationSourceData* voices, std::uint32_t lanes,
                                                   RhythmicStepGeneratorSubRateParams& state,
                                                   std::int32_t& mapIndex, int& mapped)
{
    lanes &= 0xFu;
    if (lanes == 0)
        return 0;
    const int first = std::countr_zero(lanes);
    LaneReads r(*this, voices, first);
    // Must come before ReadAlikeIn, which compares just the settings that this call has read.
    mapped = MapStepOf(step, r, state, mapIndex);
    // The other lanes read the same settings up to any one that differs:
    // when none differs, they read exactly those.
    return r.ReadAlikeIn(lanes) ? lanes : 1u << first;
}

// Tells whether the looping record has already come to `step`. With a repeat count of 4 and 3
// loops left, one turn has been made: going forward at position 3, steps up to 3 are reached;
// going backward, steps from 3 up. After two turns every step is, and before the first none.
bool SequenceControl::IsStepReachedInLoop(int step, int repeatCount, const SequenceRecord& record)
{
    if (!record.inLoop || !record.running)
        return true;
    // The 64-bit difference cannot overflow, whatever the two 32-bit counts are.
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
    // A pending reset takes precedence over a move. A state that plays another state's maps leaves
    // the cursor alone, so a linked note does not move it a second time.
    if (IsResetPending() || state.sharedMapState != nullptr)
        return;
    // One operation's reads: the move and the end step it is held against.
    LaneReads r(*this, voices, lane);
    // A cursor held at the loop end moves nowhere: NextStep would answer
    // that step at once, changing nothing (and nothing here takes the
    // answer).
    if (r.Count() < 2 || !IsHeldAtLoopEnd(state, mCursor, mCursor.step))
        NextStepOf(r, state, mCursor, nullptr);
    // After the final step the cursor is not moved back here; the next StepCursor call finds the
    // request and restarts it.
    if (mCursor.step >= EndStepOf(r) && !mCursor.HasLoopsLeft())
        SetResetPending();
}

void SequenceControl::ResetCursor(const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    if (!IsResetPending() || state.sharedMapState != nullptr)
        return;
    // The cursor is ignored here, or "Note On Advance" would restart the sequence from the very
    // position being reset.
    mCursor.step = GetInitialStep(voices, lane, state, nullptr, true);
    mCursor.backward = 0;
    mCursor.inLoop = 0;
    mCursor.running = 1;
    mCursor.loopsLeft = GetLoopsLeftAtStart(voices, lane);
    // Cleared last with a release store, so that a thread that sees the flag cleared through an
    // acquire load also sees the new cursor.
    mResetPending.store(false, std::memory_order_release);
}

// One call does one or the other: after a reset the cursor stands on the initial step, not on the
// one after it.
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
    // An index that follows its list is not held against the other points.
    if (index == nullptr || index->IsFollowingList())
        return;
    int proposed = value.GetAsInt();
    if (proposed < 0)
        return;  // a null index takes part in no rule
    const auto set = [](const SequenceControlStepIndex& other) { return other.GetIntValue() >= 0; };
    const bool hasEnd = !mLoopOnly && set(mEndStep);
    // The point being edited normally yields to the others: with the end at 7, a start of 9
    // becomes 7, and with the start at 4, an end of 2 becomes 4.
    if (index == &mStartStep) {
        if (hasEnd)
            proposed = std::min(proposed, mEndStep.GetIntValue());
    } else if (index == &mEndStep) {
        if (set(mStartStep))
            proposed = std::max(proposed, mStartStep.GetIntValue());
    } else if (index == &mLoopStartStep) {
        if (hasEnd)
            proposed = std::min(proposed, mEndStep.GetIntValue());
        // The loop start is the exception and pushes the loop end ahead of it. With loop points 2
        // and 4 and the end at 7, a loop start of 9 is first cut to 7 and then raises the loop end
        // to 7. The cut must come first, or the loop end would be asked for 9.
        if (set(mLoopEndStep) && mLoopEndStep.GetIntValue() < proposed)
            SetIndex(mLoopEndStep, proposed);
    } else if (index == &mLoopEndStep) {
        if (hasEnd)
            proposed = std::min(proposed, mEndStep.GetIntValue());
        if (set(mLoopStartStep))
            proposed = std::max(proposed, mLoopStartStep.GetIntValue());
    }
    // std::clamp requires the upper bound not to lie below the lower one; the inner maximum
    // ensures that when an index reports a maximum under its minimum.
    proposed = std::clamp(proposed, index->GetMinimumInt(), std::max(index->GetMinimumInt(), index->GetMaximumInt()));
    value = Int(proposed);
}

void SequenceControl::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    // A lowered end takes the loop points down with it, except on undo and redo. New loop or
    // note-on settings restart the cursor through the pending flag, so this handler does not touch
    // the cursor itself.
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
    // A negative end is a null index and limits nothing. With end 3, loop points 4 and 6 both
    // become 3.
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
    // A loop-only control writes its loop points into the start and end fields too, since its own
    // Start Step and End Step are unused. The solo step is not stored.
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
        // A null index is left null instead of being set to its minimum.
        if (index.GetIntValue() >= 0)
            SetIndex(index, index.GetMinimumInt());
    };
    if (!mLoopOnly)
        lower(mStartStep);
    lower(mLoopStartStep);
    lower(mLoopEndStep);
    if (!mLoopOnly) {
        // The end comes before the start, because the start is cut to the end in force: a stored
        // start of 6 would become 4 under an old end of 4.
        mEndStep.RecallValue(message.end_step());
        mStartStep.RecallValue(message.start_step());
    }
    // The loop start comes second, so a stored loop end below it is pushed up to it.
    mLoopEndStep.RecallValue(message.loop_end_step());
    mLoopStartStep.RecallValue(message.loop_start_step());
    // Stored loop points may lie past the stored end, so they are lowered once all four indexes
    // are in place.
    LowerLoopPointsToEnd();
    mLoopRepeatCount.RecallValue(message.loop_repeat_count());
    mLoopType.RecallValue(message.loop_type());
    mNoteOnAdvance.RecallValue(message.note_on_advance());
    mRandomization.RecallValue(message.randomization());
}

} // namespace Quorvane
