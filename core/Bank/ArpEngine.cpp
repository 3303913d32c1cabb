/*
 * Turns held or latched keys into timed note events. NoteOn and NoteOff maintain the note list,
 * the key states and the counts of keys let through to the track. Advance moves the step clock
 * and, when a step is due, PlayStep asks ChooseNote for a list entry and an octave. Nothing is
 * sent from here: the results are queued in the owner's event pool in the order they must take
 * effect, and the owner drains them. Settings come from the owner's applied copy.
 */
#include "Bank/ArpEngine.h"

#include <algorithm>

#include "Bank/ArpEventPool.h"
#include "Bank/ArpRandom.h"
#include "Bank/ArpStepLengths.h"
#include "Bank/Arpeggiator.h"
#include "Engine/Context/SubrateBlockCount.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

namespace Quorvane {

namespace {

// The wave-sequence cycle, in MIDI clocks, that a new phrase aligns to, by
// resolution index.
constexpr std::uint32_t kSyncCycleClocks[ArpStepLengths::kCount] = {2, 3, 4, 6, 8, 12, 16, 24};

// The C++ remainder takes the sign of the dividend, so -1 over 480 gives -1 and is moved up to
// 479; `b` must be positive.
std::int32_t FloorMod(std::int32_t a, std::int32_t b)
{
    const std::int32_t r = a % b;
    return r < 0 ? r + b : r;
}

bool OutsideZone(const Arpeggiator::Settings& s, int note, int velocity)
{
    return note < s.keyBottom || note > s.keyTop || velocity < s.velocityBottom || velocity > s.velocityTop;
}

} // namespace

ArpEngine::ArpEngine(Arpeggiator& owner, std::uint32_t creationBlock) : mOwner(owner), mCreationBlock(creationBlock)
{
    // kNeverPressed has the released bit set, so no key starts as held; a state of 0 would read as
    // held.
    mKeyStates.fill(kNeverPressed);
}

// The pass-through counts stay, so a key let through earlier still gets its note-off through.
void ArpEngine::ClearList()
{
    mNoteCount = 0;
    mKeyStates.fill(kNeverPressed);
    mHeldCount = 0;
}

void ArpEngine::DropReleased()
{
    int kept = 0;
    for (int i = 0; i < mNoteCount; ++i) {
        const std::uint8_t note = mNotes[static_cast<std::size_t>(i)];
        if (IsHeld(note))
            mNotes[static_cast<std::size_t>(kept++)] = note;
    }
    mNoteCount = kept;
}

void ArpEngine::RemoveNote(int note)
{
    int kept = 0;
    for (int i = 0; i < mNoteCount; ++i) {
        const std::uint8_t entry = mNotes[static_cast<std::size_t>(i)];
        if (entry != note)
            mNotes[static_cast<std::size_t>(kept++)] = entry;
    }
    mNoteCount = kept;
}

bool ArpEngine::Contains(int note) const
{
    return std::find(mNotes.begin(), mNotes.begin() + mNoteCount, note) != mNotes.begin() + mNoteCount;
}

void ArpEngine::InsertNote(int note, bool sort)
{
    if (mNoteCount >= kMaxNotes)
        return;
    int at = mNoteCount;
    // Sorted, the note goes after the last entry not above it: 64 into 60, 67 lands at index 1 and
    // 67 moves to 2.
    if (sort) {
        at = 0;
        while (at < mNoteCount && mNotes[static_cast<std::size_t>(at)] <= note)
            ++at;
    }
    for (int i = mNoteCount; i > at; --i)
        mNotes[static_cast<std::size_t>(i)] = mNotes[static_cast<std::size_t>(i - 1)];
    mNotes[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(note);
    ++mNoteCount;
}

void ArpEngine::CountPassThrough(int note)
{
    std::uint8_t& count = mPassThrough[static_cast<std::size_t>(note)];
    // Stops at 255, since wrapping to 0 would forget the note-offs still owed.
    if (count < 255)
        ++count;
}

void ArpEngine::ResetPhrase()
{
    mStep.ResetPhrase();
    mOctave = 0;
    mDirection = 0;
}

ArpNoteOnResult ArpEngine::NoteOn(int note, int velocity, int slot, double* syncCorrection)
{
    const Arpeggiator::Settings& s = mOwner.mApplied;
    ArpNoteOnResult result;
    if (OutsideZone(s, note, velocity)) {
        CountPassThrough(note);
        result.letThrough = true;
        return result;
    }
    // Taken before any drop, so a list that held only latched notes does not count as empty.
    const bool wasEmpty = mNoteCount == 0;
    // Past the grace period, a new key replaces the latched notes whose keys are up; before it,
    // the key joins them.
    if (s.latch != 0 && SubrateBlockCount::Difference(mOwner.mBlocks.Get(), mCreationBlock) > kLatchGraceBlocks)
        DropReleased();

    bool restart = false;
    if (!IsHeld(note)) {
        if (s.latch == 0)
            DropReleased();
        // A latched note pressed again keeps its place in the list.
        if (!Contains(note))
            InsertNote(note, s.sort != 0);
        mKeyStates[static_cast<std::size_t>(note)] = static_cast<std::uint8_t>(velocity);
        ++mHeldCount;
        // Start sets the pending restart; without it, and with noSync set, the first key down
        // restarts the phrase.
        restart = mRestartPending || (mHeldCount == 1 && s.noSync != 0);
    } else {
        // A held key pressed again only updates its velocity; NoteOff lowers mHeldCount once per
        // held key, so counting twice would leave it too high.
        mKeyStates[static_cast<std::size_t>(note)] = static_cast<std::uint8_t>(velocity);
    }

    // A phrase that starts from an empty list starts at the key, aligned to
    // the oldest tempo-synchronised wave sequence of the slot when one runs.
    if (wasEmpty && s.noSync == 0 && !restart) {
        if (const WaveSequencerSubRateParamsPool* pool = mOwner.GetSyncPool()) {
            const int index = std::clamp(static_cast<int>(s.resolutionIndex), 0, ArpStepLengths::kCount - 1);
            const WaveSequencerSubRateParamsPool::SyncPhase phase =
                pool->GetPhaseForSync(kSyncCycleClocks[index], slot, false);
            if (phase.found && syncCorrection != nullptr)
                *syncCorrection = phase.offset;
        }
        restart = true;
    }

    if (restart) {
        mRestartPending = false;
        // TurnAllOff stamps its record with the clock position, so it runs before ResetPhrase sets
        // that to -1.
        mOwner.TurnAllOff();
        ResetPhrase();
    }
    result.restart = restart;
    if (mOwner.mRunning && s.keyboard == 0) {
        result.letThrough = false;
    } else {
        CountPassThrough(note);
        result.letThrough = true;
    }
    return result;
}

bool ArpEngine::NoteOff(int note, int releaseVelocity, bool& drain)
{
    const Arpeggiator::Settings& s = mOwner.mApplied;
    if (IsHeld(note)) {
        --mHeldCount;
        // Setting only the top bit keeps the velocity for a latched note: 100 (0x64) becomes 0xE4,
        // and PlayStep masks it back to 100.
        mKeyStates[static_cast<std::size_t>(note)] |= kReleasedBit;
        if (s.latch == 0)
            RemoveNote(note);
    }
    bool letThrough = true;
    if (mOwner.mRunning)
        letThrough = s.keyboard != 0 || OutsideZone(s, note, releaseVelocity);
    std::uint8_t& count = mPassThrough[static_cast<std::size_t>(note)];
    // A counted note-on reached the track, so its note-off must too, even if the zone, `keyboard`
    // or the running state changed in between.
    if (count > 0) {
        --count;
        drain = false;
        return true;
    }
    drain = true;
    return letThrough;
}

void ArpEngine::Advance(std::int32_t ticks)
{
    const bool latch = mOwner.mApplied.latch != 0;
    // Done before the running test, so switching latch off while stopped also drops the notes
    // whose keys are up.
    if (mLatchSeen && !latch)
        DropReleased();
    mLatchSeen = latch;
    if (!mOwner.mRunning)
        return;
    // One call plays at most one step. The ReleaseDue after it reads the position PlayStep left,
    // which a cycle restart may have moved to the new origin.
    if (mStep.Advance(ticks, true) == 0)
        PlayStep(mStep.nextStepTime);
    mOwner.mPool.Queue(ArpEventPool::Kind::ReleaseDue, mStep.position);
}

void ArpEngine::PlayStep(std::int32_t time)
{
    const Arpeggiator::Settings& s = mOwner.mApplied;
    // Queued ahead of the new note, so a note ending exactly at this step is released first;
    // otherwise StartNote would only extend the same pitch instead of striking it again.
    mOwner.mPool.Queue(ArpEventPool::Kind::ReleaseDue, time);
    int index = 0;
    int octave = 0;
    if (ChooseNote(time, index, octave)) {
        const std::uint8_t listNote = mNotes[static_cast<std::size_t>(index)];
        int note = listNote + 12 * octave;
        // Folded down by octaves into the MIDI range: 120 one octave up is 132 and plays as 120.
        while (note > 127)
            note -= 12;
        const std::int32_t next = mStep.StepTime(mStep.stepCount + 1, s.swing);
        const int gate = std::min<int>(s.gate, 100);
        std::int32_t end = time;
        // From time 0 to a next step at 240, gate 50 ends the note at 120 and gate 100 at 240.
        if (next >= time)
            end = gate == 100 ? next : time + (next - time) * gate / 100;
        const std::uint8_t velocity = (s.velocity & Arpeggiator::kKeyVelocity) != 0
                                          ? static_cast<std::uint8_t>(mKeyStates[listNote] & 0x7F)
                                          : s.velocity;
        if (ArpEventPool::Record* record = mOwner.mPool.Queue(ArpEventPool::Kind::Note, time)) {
            record->note = static_cast<std::uint8_t>(note);
            record->velocity = velocity;
            record->endTime = end;
        }
    }
    // Counted even when the list is empty or the record was refused, so the clock keeps its grid.
    ++mStep.stepCount;
    mStep.nextStepTime = mStep.StepTime(mStep.stepCount, s.swing);
}

void ArpEngine::RestartCycle(std::int32_t& time, std::int32_t span)
{
    mOwner.mPool.Queue(ArpEventPool::Kind::CycleRestart, time);
    // Reads stepCount before it is cleared. The first step puts the clock at exactly 0; later
    // restarts keep the overshoot, so position 965 with a span of 960 becomes 5.
    mStep.position = mStep.stepCount == 0 || span <= 0 ? 0 : FloorMod(mStep.position, span);
    mStep.stepCount = 0;
    time = 0;
}

// At either end the octave stays for one more pass while the direction flips: with `top` 2 the
// passes run 0, 1, 2, 2, 1, 0, 0.
void ArpEngine::MoveOctave(int top)
{
    if (mDirection == 0) {
        mOctave = 0;
        mDirection = 1;
    } else if (mDirection > 0) {
        if (mOctave + 1 > top) {
            mOctave = top;
            mDirection = -1;
        } else {
            ++mOctave;
        }
    } else {
        if (mOctave - 1 < 0) {
            mOctave = 0;
            mDirection = 1;
        } else {
            --mOctave;
        }
    }
}

bool ArpEngine::ChooseNote(std::int32_t& time, int& index, int& octave)
{
    const Arpeggiator::Settings& s = mOwner.mApplied;
    const int n = mNoteCount;
    const int top = std::clamp(static_cast<int>(s.octaveIndex), 0, 3);
    const std::int32_t length = mStep.stepLength;
    const std::int32_t count = mStep.stepCount;
    std::uint16_t mode = s.mode;
    // One note in one octave under Alt1: the note simply repeats, as under Up.
    if (mode == kAlt1 && n == 1 && top == 0)
        mode = kUp;

    if (n == 0) {
        if (mode == kUp) {
            mOctave = 0;
        } else if (mode == kDown) {
            mOctave = top;
        } else if (mode == kAlt1 || mode == kAlt2) {
            mOctave = 0;
            mDirection = 0;
        }
        return false;
    }
    // The octave range may have been lowered since the last step.
    mOctave = std::min(mOctave, top);

    switch (mode) {
    case kUp: {
        index = count % n;
        if (index == 0) {
            if (mDirection == 0) {
                mOctave = 0;
                mDirection = 1;
            } else {
                mOctave = mOctave + 1 > top ? 0 : mOctave + 1;
            }
            // Swing falls on odd steps, so the count is reset only when even: three notes restart
            // the cycle every 6 steps, not every 3.
            if ((count & 1) == 0)
                RestartCycle(time, length * n);
        }
        break;
    }
    case kDown: {
        const int p = count % n;
        // Walks the list from its last entry: three notes give 2, 1, 0.
        index = n - 1 - p;
        if (p == 0) {
            if (mDirection == 0) {
                mOctave = top;
                mDirection = -1;
            } else {
                mOctave = mOctave - 1 < 0 ? top : mOctave - 1;
            }
            if ((count & 1) == 0)
                RestartCycle(time, length * n);
        }
        break;
    }
    case kAlt1: {
        if (n == 1) {
            // One note over several octaves turns at the top and bottom
            // octaves without playing them twice: C0 C1 C2 C1 C0 C1 ...
            if (mDirection == 0) {
                mOctave = 0;
                mDirection = 1;
            } else {
                // The turn is taken on arrival at either end.
                int next = mOctave + mDirection;
                if (next >= top) {
                    next = top;
                    mDirection = -1;
                } else if (next <= 0) {
                    next = 0;
                    mDirection = 1;
                }
                mOctave = next;
            }
            index = 0;
        } else {
            // The period is one step short of a pass over all octaves, so the turning notes play
            // once: three notes in one octave have period 2 and give indices 0, 1, 2, 1, then 0
            // again.
            const int p = (count % (n * (top + 1) - 1)) % n;
            if (p == 0)
                MoveOctave(top);
            index = mDirection > 0 ? p : n - 1 - p;
        }
        if (index == 0 && mDirection > 0 && mOctave == 0)
            RestartCycle(time, length * count);
        break;
    }
    case kAlt2: {
        // Here the turning notes play twice: three notes in one octave give 0, 1, 2, 2, 1, 0.
        const int p = count % n;
        if (p == 0)
            MoveOctave(top);
        index = mDirection > 0 ? p : n - 1 - p;
        if (p == 0 && mDirection > 0 && mOctave == 0)
            RestartCycle(time, length * n);
        break;
    }
    case kRandom: {
        // One draw picks both values: with three notes and two octaves, 4 means octave 1 and index
        // 1.
        const int r = ArpRandom::Next() % (n * (top + 1));
        mOctave = r / n;
        index = r % n;
        if ((count & 1) == 0)
            RestartCycle(time, 2 * length);
        break;
    }
    default:
        // Stored arpeggio patterns are not played.
        return false;
    }
    octave = mOctave;
    return true;
}

} // namespace Quorvane
