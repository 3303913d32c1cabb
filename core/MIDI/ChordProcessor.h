#pragma once

#include <array>
#include <cstdint>

#include "MIDI/ChordProcessor.pb.h"
#include "MIDI/ChordWithTrigger.h"
#include "Parameter/BoolParameter.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

class ChordConsoleLog;
class MidiMessage;
class ModulatableIntParameterBase;
class ModulationSourceData;
struct MidiMessageContext;

// A performance's chord processor: turns note-ons of the global MIDI channel
// into chords before the performance plays them. Up to eight chords
// ("Chords"), each fired by its own trigger key or, with "Chord Mode" on,
// transposed so that its lowest note lands on whatever key is played;
// chords of one advance group take turns on repeated presses of their
// trigger. "Fixed Velocity" plays the chord notes at their own velocities.
// The notes a key fired are turned off by that key's next message.
//
// ProcessNoteMessage runs on the thread that delivers the performance's
// MIDI (the sub-rate pass): it allocates nothing, takes no lock and makes no
// system call; its console lines go through a ChordConsoleLog. Only it
// touches the sounding-chord table and the two chord indexes. Store and
// Recall run on the control side under the object-tree locks.
class ChordProcessor : public TypedStorableObjectBase<ZarnProtocolMessage::ChordProcessor, ServerObject> {
public:
    static constexpr int kMaxChords = 8;
    static constexpr int kKeyCount = 128;

    // The chords: at most eight, named by their index.
    class ChordGroup : public DynamicSizeObjectGroup<ChordWithTrigger, kMaxChords> {
    public:
        using DynamicSizeObjectGroup::DynamicSizeObjectGroup;
        // "ChordWithTrigger".
        const char* GetChildStorageTypeName() override;
    };

    // Where the processor plays its notes: the performance's path for a MIDI
    // message from a source. Called on the processor's thread.
    class Output {
    public:
        virtual void Play(const MidiMessageContext& source, const MidiMessage& message) = 0;

    protected:
        ~Output() = default;
    };

    // `log` receives the console lines; null means the process-wide log,
    // printed to standard output (ChordConsolePrinter::GetSharedLog). The
    // log must outlive the processor.
    explicit ChordProcessor(const char* name = "", ChordConsoleLog* log = nullptr);

    // The parameter whose value is the global MIDI channel (the system
    // preferences' "Global Channel"), on which the processor sends its
    // note-offs; read without a lock. Null (the default) stands for channel
    // 0. The parameter must outlive the processor or be replaced first.
    void SetGlobalChannelParameter(const ModulatableIntParameterBase* parameter) { mGlobalChannel = parameter; }

    // For every note-on and note-off (status 0x80..0x9F) of the global MIDI
    // channel. First turns off, through `output`, the chord that the key's
    // previous note-on fired, if any. Then a note-on with a velocity above 0
    // plays the first chord triggered by its key that has a note (advancing
    // through the chord's advance group when it was the chord triggered
    // last) or, with "Chord Mode" on for `voices`, the current chord
    // transposed onto the key. True when a chord was played for the message
    // (it is then consumed); false when the performance is to handle it
    // itself. `voices` may be null (no modulation).
    bool ProcessNoteMessage(const ModulationSourceData* voices, const MidiMessageContext& source,
                            const MidiMessage& message, Output& output);

    // One `chord` per chord, then the two switches.
    void Store(ZarnProtocolMessage::ChordProcessor& message) const override;
    // Deletes every chord (not undoable), creates one per `chord` entry (at
    // most eight) and lets each read its entry, then reads the two switches
    // (off when absent). The chord indexes and the sounding-chord table stay.
    void Recall(const ZarnProtocolMessage::ChordProcessor& message) override;

    ChordGroup& GetChords() { return mChords; }
    BoolParameter& GetChordMode() { return mChordMode; }
    BoolParameter& GetFixedVelocity() { return mFixedVelocity; }

    // The chord that a trigger played last (-1 before any) and the chord that
    // is played (0 at first).
    int GetLastTriggeredChordIndex() const { return mLastTriggeredChord; }
    int GetCurrentChordIndex() const { return mCurrentChord; }

private:
    // The notes a key fired (-1 for an empty slot) while the key is held.
    struct SoundingChord {
        std::array<std::int8_t, ChordWithTrigger::kMaxNotes> notes;
        bool active = false;
    };

    void ReleaseKey(int key, const MidiMessageContext& source, Output& output);
    // The current chord after a repeated trigger of advance group `group`.
    void AdvanceInGroup(const ChildList& chords, int group);
    // Plays the current chord for `key`; true when a note was played.
    bool PlayCurrentChord(const ModulationSourceData* voices, const MidiMessageContext& source,
                          const MidiMessage& message, bool transposed, Output& output);
    int GetGlobalChannel() const;

    ChordGroup mChords;
    BoolParameter mChordMode;
    BoolParameter mFixedVelocity;

    ChordConsoleLog& mLog;
    const ModulatableIntParameterBase* mGlobalChannel = nullptr;
    int mLastTriggeredChord = -1;
    int mCurrentChord = 0;
    std::array<SoundingChord, kKeyCount> mSounding;
};

} // namespace Quorvane
