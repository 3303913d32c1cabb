#pragma once

#include <array>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/MidiSync/MidiSync.pb.h"

namespace Quorvane {

// Tempo-clock ticks (24 to the quarter note) of the note lengths, by the
// "Note Length" value: 0 ("Off") and the guard entry 25 are 0, 1 .. 24 run
// from "1/32 triplet" (2) to "Double Breve" (384), by length, so a larger
// value always lengthens the note. Constant data.
inline constexpr int kMidiSyncNoteLengthTickCount = 26;
inline constexpr std::array<float, kMidiSyncNoteLengthTickCount> kMidiSyncNoteLengthTicks = {
    0.0f,   2.0f,   2.25f,  3.0f,   4.0f,   4.5f,   6.0f,   8.0f,   9.0f,
    12.0f,  16.0f,  18.0f,  24.0f,  32.0f,  36.0f,  48.0f,  64.0f,  72.0f,
    96.0f,  128.0f, 144.0f, 192.0f, 256.0f, 288.0f, 384.0f, 0.0f,
};

// The ticks of `noteLength` read as the LFO reads it: "Off" and values
// beyond the table as the nearest of 1 .. 24.
constexpr float MidiSyncNoteLengthTicks(int noteLength)
{
    return kMidiSyncNoteLengthTicks[static_cast<std::size_t>(noteLength < 1 ? 1 : (noteLength > 24 ? 24 : noteLength))];
}

// Whether a modulator runs on the tempo clock instead of its own frequency,
// and how long one cycle is then: Note Length ticks × Note Length Multiplier.
//
// Children: "Tempo Sync" ("Bool Modulatable", off), "Note Length" (the
// shared "Note Length" with "Off", 0 .. 24, default 12 "1/4") and "Note
// Length Multiplier" ("MidiSync Note Length Multiplier", 1 .. 32, default
// 1). Stored as a MidiSync message: `midi_sync_on`, `duration` as the
// NoteLength enumerator (NOTE_LENGTH_OFF for "Off"; a number outside the
// table reads as "1/32") and `times`.
//
// Threads: edited on the control side under the object-tree lock; the
// owner's sub-rate steps read the three parameters' modulated values.
class MidiSync : public TypedStorableObjectBase<ZarnProtocolMessage::MidiSync, ServerObject> {
public:
    explicit MidiSync(const char* name);

    // Every field, each present.
    void WriteToMessage(ZarnProtocolMessage::MidiSync& message);
    // Tempo Sync from `midi_sync_on`; Note Length from `duration`, or,
    // when the message is the default instance or has no `duration`, 12
    // with every modulation of it removed (both DIRECT); the multiplier from
    // `times` (absent: 0, clipped to 1).
    void ReadFromMessage(const ZarnProtocolMessage::MidiSync& message);
    void Store(ZarnProtocolMessage::MidiSync& message) const override;
    void Recall(const ZarnProtocolMessage::MidiSync& message) override;

    BoolParameter& GetTempoSync() { return mTempoSync; }
    IntParameter& GetNoteLength() { return mNoteLength; }
    IntParameter& GetNoteLengthMultiplier() { return mMultiplier; }
    const BoolParameter& GetTempoSync() const { return mTempoSync; }
    const IntParameter& GetNoteLength() const { return mNoteLength; }
    const IntParameter& GetNoteLengthMultiplier() const { return mMultiplier; }

    static constexpr int kDefaultNoteLength = 12;

private:
    BoolParameter mTempoSync;
    IntParameter mNoteLength;
    IntParameter mMultiplier;
};

} // namespace Quorvane
