/*
 * Takes keys in, advances the clock and sends the resulting notes to an output. The engine queues
 * records in the pool, and Drain plays them in order into the table of sounding notes, which
 * StartNote and EndNote keep in step with the output. SelectMode edits mSettings, which the engine
 * does not see until Advance copies them to mApplied.
 */
#include "Bank/Arpeggiator.h"

#include <algorithm>
#include <limits>

#include "Bank/ArpEventPool.h"
#include "Bank/ArpStepLengths.h"
#include "Bank/ArpRandom.h"
#include "Bank/ArpeggiatorOwner.h"
#include "Engine/Context/Context.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

namespace Quorvane {

namespace {

constexpr int kReleaseVelocity = 64;

bool IsNote(int note)
{
    return note >= 0 && note <= 127;
}

} // namespace

Arpeggiator::Arpeggiator(Context& context)
    : Arpeggiator(ArpEventPool::Install(context), context.GetSubrateBlockCount(), nullptr)
{
    // Set in the body because a delegating constructor cannot also initialise members.
    mContext = &context;
}

Arpeggiator::Arpeggiator(ArpEventPool& pool, const SubrateBlockCount& blocks,
                         const WaveSequencerSubRateParamsPool* syncPool)
    : mPool(pool), mBlocks(blocks), mSyncPool(syncPool), mEngine(*this, blocks.Get())
{
    mApplied = mSettings;
    mEngine.mStep.stepLength = ArpStepLengths::Get(mApplied.resolutionIndex);
    mEngine.mLatchSeen = mApplied.latch != 0;
}

Arpeggiator::~Arpeggiator() = default;

const WaveSequencerSubRateParamsPool* Arpeggiator::GetSyncPool() const
{
    // A pool given at construction wins over the context's; with neither, the answer is null and a
    // phrase starts unaligned.
    if (mSyncPool != nullptr)
        return mSyncPool;
    return mContext != nullptr ? WaveSequencerSubRateParamsPool::Find(*mContext) : nullptr;
}

// Also empties the note list and releases the sounding notes at once, so keys held across a Start
// or Stop must be pressed again to play.
void Arpeggiator::SetResolution(int ticksPerQuarterNote)
{
    mTicksPerQuarterNote = std::max(ticksPerQuarterNote, 1);
    ArpStepLengths::Build(mTicksPerQuarterNote);
    ArpRandom::Seed(mEngine.mStep.previousPosition);
    mEngine.ClearList();
    FreeSoundingTable();
}

void Arpeggiator::Start()
{
    if (mRunning)
        return;
    SetResolution(mTicksPerQuarterNote);
    // The clock position is not reset here; the next newly pressed key in the zone restarts the
    // phrase, which does that.
    mEngine.mRestartPending = true;
    mEngine.mStep.stepCount = 0;
    mEngine.mStep.nextStepTime = 0;
    mEngine.mOctave = 0;
    mEngine.mDirection = 0;
    mRunning = true;
}

void Arpeggiator::Stop()
{
    if (!mRunning)
        return;
    TurnAllOff();
    Drain();
    SetResolution(mTicksPerQuarterNote);
    mRunning = false;
}

int Arpeggiator::SelectMode(int value)
{
    // Other values change nothing but are still returned; an accepted one takes effect at the next
    // Advance.
    if (value >= ArpEngine::kUp && value <= ArpEngine::kRandom) {
        mSettings.mode = static_cast<std::uint16_t>(value);
        mSettings.changed = 1;
    }
    return value;
}

Arpeggiator::NoteOnResult Arpeggiator::NoteOn(int note, int velocity, int slot, double* syncCorrection)
{
    if (!IsNote(note))
        return NoteOnResult{true, false};
    // In MIDI a note-on with velocity 0 is a note-off.
    if (velocity <= 0)
        return NoteOnResult{NoteOff(note, kReleaseVelocity), false};
    // The limit of 127 keeps clear the top bit, which marks a key as released.
    const NoteOnResult result = mEngine.NoteOn(note, std::min(velocity, 127), slot, syncCorrection);
    Drain();
    return result;
}

bool Arpeggiator::NoteOff(int note, int releaseVelocity)
{
    if (!IsNote(note))
        return true;
    bool drain = true;
    const bool letThrough = mEngine.NoteOff(note, releaseVelocity, drain);
    if (drain)
        Drain();
    return letThrough;
}

int Arpeggiator::Advance(int ticks)
{
    ApplySettings();
    mEngine.Advance(ticks);
    return Drain();
}

void Arpeggiator::Panic()
{
    TurnAllOff();
    // The note list stays, so while running the held keys play on from the first step.
    mEngine.ResetPhrase();
    Drain();
}

void Arpeggiator::ApplySettings()
{
    if (mSettings.changed == 0)
        return;
    mApplied = mSettings;
    mApplied.changed = 0;
    // Comes before ChangeLength, so the record carries the position on the old grid.
    TurnAllOff();
    mEngine.mStep.ChangeLength(ArpStepLengths::Get(std::min(mApplied.resolutionIndex, 7)));
    mSettings.changed = 0;
}

void Arpeggiator::TurnAllOff()
{
    // Without a record the notes end at once rather than in queue order, so none is left sounding.
    if (mPool.Queue(ArpEventPool::Kind::AllNotesOff, mEngine.mStep.position) == nullptr)
        FreeSoundingTable();
}

int Arpeggiator::Drain()
{
    while (ArpEventPool::Record* record = mPool.TakeNew()) {
        switch (record->kind) {
        case ArpEventPool::Kind::Note:
            StartNote(record->note, record->velocity, record->endTime);
            break;
        case ArpEventPool::Kind::ReleaseDue:
            for (SoundingNote& entry : mSounding) {
                if (entry.note != kFreeNote && entry.endTime <= record->time)
                    EndNote(entry);
            }
            break;
        case ArpEventPool::Kind::AllNotesOff:
            FreeSoundingTable();
            break;
        case ArpEventPool::Kind::CycleRestart:
            for (SoundingNote& entry : mSounding) {
                // End times move to the new origin: a restart at 960 turns an end at 1000 into 40.
                if (entry.note != kFreeNote)
                    entry.endTime -= record->time;
            }
            break;
        case ArpEventPool::Kind::Free:
            break;
        }
        mLastEventTime = record->time;
        mPool.Release(*record);
    }
    // Ticks from the last event to the next step or note end, whichever comes first: a step at
    // 240, a note end at 120 and a last event at 5 give 115. An overdue event gives 1.
    std::int64_t answer = static_cast<std::int64_t>(mEngine.mStep.nextStepTime) - mLastEventTime;
    for (const SoundingNote& entry : mSounding) {
        if (entry.note != kFreeNote)
            answer = std::min<std::int64_t>(answer, static_cast<std::int64_t>(entry.endTime) - mLastEventTime);
    }
    return static_cast<int>(std::clamp<std::int64_t>(answer, 1, std::numeric_limits<int>::max()));
}

void Arpeggiator::StartNote(std::uint8_t note, std::uint8_t velocity, std::int32_t endTime)
{
    SoundingNote* slot = nullptr;
    for (SoundingNote& entry : mSounding) {
        // A pitch already sounding is only given the new end time; it keeps its velocity and gets
        // no second note-on.
        if (entry.note == note) {
            entry.endTime = endTime;
            return;
        }
        if (slot == nullptr && entry.note == kFreeNote)
            slot = &entry;
    }
    if (slot == nullptr) {
        // The table is full: the note that ends first gives way.
        slot = &*std::min_element(mSounding.begin(), mSounding.end(),
                                  [](const SoundingNote& a, const SoundingNote& b) { return a.endTime < b.endTime; });
        EndNote(*slot);
    }
    slot->note = note;
    slot->velocity = velocity;
    slot->endTime = endTime;
    slot->doublingOctaves = 0;
    ++mSoundingCount;
    if (mOutput != nullptr)
        mOutput->NoteOn(note, velocity);
}

void Arpeggiator::EndNote(SoundingNote& entry)
{
    // Read before the entry is marked free. The entry must be sounding, or mSoundingCount would
    // drift.
    const int note = entry.note;
    entry.note = kFreeNote;
    --mSoundingCount;
    if (mOutput != nullptr)
        mOutput->NoteOff(note, kReleaseVelocity);
}

void Arpeggiator::FreeSoundingTable()
{
    for (SoundingNote& entry : mSounding) {
        if (entry.note != kFreeNote)
            EndNote(entry);
    }
}

} // namespace Quorvane
