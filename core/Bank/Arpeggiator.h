#pragma once

#include <array>
#include <cstdint>

#include "Bank/ArpEngine.h"

namespace Quorvane {

class ArpEventPool;
class ArpeggiatorOwner;
class Context;
class SubrateBlockCount;
class WaveSequencerSubRateParamsPool;

// The arpeggiator engine: turns the keys a track's arpeggiator slot passes
// it into a stream of notes, stepping through the held notes on a tick clock
// (480 ticks to the quarter note, 20 to a MIDI clock) in one of five modes
// across up to four octaves, with gate, swing and velocity, and sends them
// to its output (the slot). It knows nothing of parameters or storage: the
// slot writes the settings block (marking it changed) in every block, and
// every advance applies it.
//
// Events the step logic produces go through the context's shared event pool
// and are drained after every note on, note off and advance into the
// sounding-note table and the output.
//
// Threads: built and destroyed on the control side (the destructor does not
// touch the event pool); everything else on the sub-rate pass, without
// allocation, lock or system call.
class Arpeggiator {
public:
    static constexpr int kTicksPerQuarterNote = 480;
    static constexpr int kTicksPerMidiClock = 20;
    static constexpr int kSoundingNotes = 20;
    // The velocity setting's marker for "the key's own velocity".
    static constexpr std::uint8_t kKeyVelocity = 0x80;
    static constexpr std::uint8_t kFreeNote = 255;

    // The engine's settings, written by the slot; in the order the slot
    // copies them. `changed` is set by the writer and cleared when the
    // engine applies the block.
    struct Settings {
        std::uint16_t mode = 0;            // 0 Up, 1 Down, 2 Alt1, 3 Alt2, 4 Random
        std::int32_t resolutionIndex = 3;  // 0 ("1/32 triplet") to 7 ("1/4")
        std::int32_t octaveIndex = 0;      // the arpeggio spans index + 1 octaves
        std::uint8_t sort = 1;             // pitch order, else the order played
        std::uint8_t latch = 0;            // released keys stay in the arpeggio
        std::uint8_t noSync = 0;           // not "Sync Notes"
        std::uint8_t keyboard = 0;         // arpeggiated keys also sound directly
        std::uint8_t gate = 80;            // percent of the step, 0 to 100
        std::uint8_t velocity = kKeyVelocity;  // fixed velocity, or kKeyVelocity
        std::int8_t swing = 0;             // -100 to 100 percent
        std::uint8_t keyTop = 127;
        std::uint8_t keyBottom = 0;
        std::uint8_t velocityTop = 127;
        std::uint8_t velocityBottom = 1;
        std::uint8_t changed = 0;
    };

    struct SoundingNote {
        std::int32_t endTime = 0;  // ticks
        std::uint8_t note = kFreeNote;
        std::uint8_t velocity = 0;
        std::uint8_t doublingOctaves = 0;
    };

    using NoteOnResult = ArpNoteOnResult;

    // Over the context's event pool (installed if absent, so on the control
    // side), block count and, when it is installed at the time of a note on,
    // wave-sequence note pool.
    explicit Arpeggiator(Context& context);
    // Over explicit services; `blocks` stamps the creation and dates the
    // latch grace; `syncPool` may be null (no phrase sync).
    Arpeggiator(ArpEventPool& pool, const SubrateBlockCount& blocks,
                const WaveSequencerSubRateParamsPool* syncPool = nullptr);
    virtual ~Arpeggiator();
    Arpeggiator(const Arpeggiator&) = delete;
    Arpeggiator& operator=(const Arpeggiator&) = delete;

    // Steps of a stored arpeggio pattern: none is played, so always 0.
    virtual int GetPatternStepCount() const { return 0; }

    // Where the notes go (not owned; null: nowhere).
    void AttachOutput(ArpeggiatorOwner* owner) { mOutput = owner; }

    // The block the slot writes; the engine reads it at its next advance.
    Settings& GetSettings() { return mSettings; }
    const Settings& GetSettings() const { return mSettings; }
    const Settings& GetAppliedSettings() const { return mApplied; }

    // Stores the clock's ticks per quarter note (at least 3), rebuilds the
    // shared step-length table, reseeds the shared random generator and
    // clears the note list, key states and the sounding-note table.
    void SetResolution(int ticksPerQuarterNote);
    int GetResolution() const { return mTicksPerQuarterNote; }
    // Nothing when running. Clears as SetResolution does; the next note on
    // restarts the phrase.
    void Start();
    // Nothing when not running. Turns every sounding note off, then clears
    // as SetResolution does.
    void Stop();
    bool IsRunning() const { return mRunning; }
    // 0 to 4 select the mode (and mark the settings changed); other values
    // (stored arpeggio patterns) change nothing. Answers `value`.
    int SelectMode(int value);

    // A key of the track. `slot` is the track's sounding-performance slot
    // (for the phrase sync); `syncCorrection` (may be null) gets the offset
    // in MIDI clocks when the phrase is aligned to a wave sequence. Velocity
    // 0 is a note off.
    NoteOnResult NoteOn(int note, int velocity, int slot, double* syncCorrection);
    // A key released; answers whether the note-off goes to the track.
    bool NoteOff(int note, int releaseVelocity);
    // Applies the settings, moves the clock by `ticks` (playing one step at
    // most), drains the events; answers the ticks until the engine needs the
    // next advance (at least 1).
    int Advance(int ticks);
    // Turns every sounding note off and resets the phrase.
    void Panic();

    const ArpEngine& GetEngine() const { return mEngine; }
    const std::array<SoundingNote, kSoundingNotes>& GetSoundingNotes() const { return mSounding; }
    int GetSoundingCount() const { return mSoundingCount; }

private:
    friend class ArpEngine;

    void ApplySettings();
    // Queues an all-notes-off event at the clock position (ends every
    // sounding note at once when the pool refuses the record).
    void TurnAllOff();
    const WaveSequencerSubRateParamsPool* GetSyncPool() const;
    void ClearAll();
    // Runs the new events of the pool into the sounding table and the
    // output; answers the ticks to the next event.
    int Drain();
    void StartNote(std::uint8_t note, std::uint8_t velocity, std::int32_t endTime);
    void EndNote(SoundingNote& entry);
    void FreeSoundingTable();

    ArpEventPool& mPool;
    const SubrateBlockCount& mBlocks;
    Context* mContext = nullptr;
    const WaveSequencerSubRateParamsPool* mSyncPool = nullptr;
    ArpeggiatorOwner* mOutput = nullptr;
    Settings mSettings;
    Settings mApplied;
    bool mRunning = false;
    int mTicksPerQuarterNote = kTicksPerQuarterNote;
    std::array<SoundingNote, kSoundingNotes> mSounding{};
    int mSoundingCount = 0;
    std::int32_t mLastEventTime = 0;
    ArpEngine mEngine;
};

} // namespace Quorvane
