/*
 * Each note message first has ReleaseKey turn off what its key's entry in mSounding still holds; a
 * sounding note-on then looks for a chord. A trigger match sets mCurrentChord, directly or through
 * AdvanceInGroup, while "Chord Mode" uses the index as it stands. Both ways end in
 * PlayCurrentChord, which sends the notes to the output and records them for the key's next
 * release. The indexes outlive changes to the chord list, so they are checked against its present
 * size before use.
 */
#include "MIDI/ChordProcessor.h"

#include <algorithm>
#include <cmath>

#include "MIDI/ChordConsoleLog.h"
#include "MIDI/ChordConsolePrinter.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "MIDI/MidiNoteFolding.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

// Drops const so that a shared descriptor can be passed to AddParameter. The pointer leads to the
// shared object itself, not a copy, so a write through it would reach every user of that
// descriptor.
template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Does no bounds check: callers must pass an index within the list. The cast relies on the group
// holding only ChordWithTrigger children.
const ChordWithTrigger& ChordAt(const ServerObject::ChildList& chords, int index)
{
    return *static_cast<const ChordWithTrigger*>(chords[static_cast<std::size_t>(index)]);
}

// The stored velocity scaled by the played one: stored × (1/127) × played in
// single precision, rounded half away from zero, within 0..127.
int ScaleVelocity(int stored, int played)
{
    // For example, a stored 100 played at 64 gives about 50.39, which rounds to 50; at a played
    // 127 the stored value comes back unchanged.
    const float scaled = static_cast<float>(stored) * (1.0f / 127.0f) * static_cast<float>(played);
    return std::clamp(static_cast<int>(std::round(scaled)), 0, 127);
}

} // namespace

// The static string keeps the returned pointer valid after the call.
const char* ChordProcessor::ChordGroup::GetChildStorageTypeName()
{
    static const std::string name = ZarnProtocolMessage::ChordWithTrigger::descriptor()->name();
    return name.c_str();
}

ChordProcessor::ChordProcessor(const char* name, ChordConsoleLog* log)
    : TypedStorableObjectBase(name),
      mChords("Chords"),
      mLog(log != nullptr ? *log : ChordConsolePrinter::GetSharedLog())
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    AddChildObject(&mChords);
    AddParameter(&mChordMode, "Chord Mode", Writable(shared.boolModulatable), Int(0));
    AddParameter(&mFixedVelocity, "Fixed Velocity", Writable(shared.boolModulatable), Int(0));
    // The array has no initializer of its own, and 0 is a valid note, so every slot has to be
    // marked empty with -1.
    for (SoundingChord& entry : mSounding)
        entry.notes.fill(-1);
}

int ChordProcessor::GetGlobalChannel() const
{
    return mGlobalChannel != nullptr ? mGlobalChannel->GetIntValue() : 0;
}

bool ChordProcessor::ProcessNoteMessage(const ModulationSourceData* voices, const MidiMessageContext& source,
                                        const MidiMessage& message, Output& output)
{
    const std::uint8_t status = message.GetStatus();
    if (status < MidiMessage::kNoteOff || status >= MidiMessage::kPolyPressure)
        return false;
    const int key = message.GetData1();
    // The key indexes mSounding, which has one entry for each key from 0 to 127.
    if (key >= kKeyCount)
        return false;

    // Whatever the key fired last ends with its next message.
    ReleaseKey(key, source, output);

    // By MIDI convention a note-on with velocity 0 is a note-off. Returning false leaves the
    // release to the performance too, even when a chord was just turned off.
    if ((status & 0xF0) != MidiMessage::kNoteOn || message.GetData2() == 0)
        return false;

    const ChildList* chords = mChords.GetChildList();
    const int count = chords != nullptr ? static_cast<int>(chords->size()) : 0;
    for (int d = 0; d < count; ++d) {
        const ChordWithTrigger& chord = ChordAt(*chords, d);
        const int trigger = chord.GetTriggerNoteValue();
        if (trigger == -1 || trigger != key || !chord.HasPlayableNote())
            continue;
        const int group = chord.GetTriggerAdvanceGroupValue();
        // The search meets the same first match on every press, so a repeat is recognised by d,
        // not by the chord that sounded. With chords 0 and 1 both on key 60 in group 1, the first
        // press plays 0, the second advances to 1, and the third advances from 1 back to 0.
        if (d == mLastTriggeredChord && group != 0)
            AdvanceInGroup(*chords, group);
        else
            mCurrentChord = d;
        mLastTriggeredChord = d;
        if (PlayCurrentChord(voices, source, message, false, output))
            return true;
    }

    // No trigger played a chord, so the chord chosen last, or chord 0 at first, is used for this
    // key.
    if (mChordMode.GetRoundedModulatedValue(voices).GetLane(0) == 0)
        return false;
    return PlayCurrentChord(voices, source, message, true, output);
}

void ChordProcessor::ReleaseKey(int key, const MidiMessageContext& source, Output& output)
{
    SoundingChord& entry = mSounding[static_cast<std::size_t>(key)];
    if (!entry.active)
        return;
    // The clamp keeps an out-of-range channel value from altering the command bits of the status
    // byte.
    const auto status = static_cast<std::uint8_t>(MidiMessage::kNoteOff | std::clamp(GetGlobalChannel(), 0, 15));
    for (std::int8_t& note : entry.notes) {
        if (note == -1)
            continue;
        output.Play(source, MidiMessage(status, static_cast<std::uint8_t>(note), 0));
        mLog.Post(ChordConsoleLog::Kind::kTurnedOff, note, key);
        // Emptying the slot matters because a later, shorter chord on this key fills only the
        // first slots; a leftover note would be turned off again.
        note = -1;
    }
    entry.active = false;
}

void ChordProcessor::AdvanceInGroup(const ChildList& chords, int group)
{
    const int count = static_cast<int>(chords.size());
    const int current = mCurrentChord;
    // The chords after the current one in cyclic order, up to (not
    // including) the current one; all of them when the current index lies
    // beyond the list.
    const bool inList = current >= 0 && current < count;
    // With four chords and current index 2, three candidates are tried: 3, 0 and 1. If none
    // belongs to the group and has a note, mCurrentChord stays and the same chord plays again.
    const int candidates = inList ? count - 1 : count;
    for (int i = 0; i < candidates; ++i) {
        const int index = inList ? (current + 1 + i) % count : i;
        const ChordWithTrigger& chord = ChordAt(chords, index);
        if (chord.GetTriggerAdvanceGroupValue() == group && chord.HasPlayableNote()) {
            mCurrentChord = index;
            return;
        }
    }
}

bool ChordProcessor::PlayCurrentChord(const ModulationSourceData* voices, const MidiMessageContext& source,
                                      const MidiMessage& message, bool transposed, Output& output)
{
    const ChildList* chords = mChords.GetChildList();
    if (chords == nullptr || mCurrentChord < 0 || mCurrentChord >= static_cast<int>(chords->size()))
        return false;
    const ChildList* notes = ChordAt(*chords, mCurrentChord).GetNotes().GetChildList();
    if (notes == nullptr || notes->empty())
        return false;

    // Stays 128 when every note is off; the value is then unused, since the playing loop skips
    // those notes.
    int lowest = 128;
    if (transposed) {
        for (const Object* note : *notes) {
            const int n = static_cast<const ChordWithTrigger::NoteAndVelocity*>(note)->GetNoteValue();
            if (n != -1)
                lowest = std::min(lowest, n);
        }
    }

    const bool fixedVelocity = mFixedVelocity.GetRoundedModulatedValue(voices).GetLane(0) != 0;
    const int key = message.GetData1();
    const int played = message.GetData2();
    // The note-on keeps the channel of the incoming message, whereas ReleaseKey builds its
    // note-off from the global channel parameter.
    const auto status = static_cast<std::uint8_t>(MidiMessage::kNoteOn | (message.GetStatus() & 0x0F));
    SoundingChord& entry = mSounding[static_cast<std::size_t>(key)];
    std::size_t slot = 0;
    for (const Object* object : *notes) {
        const auto* note = static_cast<const ChordWithTrigger::NoteAndVelocity*>(object);
        const int n = note->GetNoteValue();
        if (n == -1)
            continue;
        const int stored = std::clamp(note->GetVelocityValue(), 0, 127);
        const int velocity = fixedVelocity ? stored : ScaleVelocity(stored, played);
        // The chord 60, 64, 67 on key 62 has lowest 60 and becomes 62, 66, 69. A wide chord on a
        // high key can pass 127, so the sum is folded before it is narrowed to a byte.
        const int pitch = FoldIntoMidiNoteRange(transposed ? n + key - lowest : n);
        output.Play(source, MidiMessage(status, static_cast<std::uint8_t>(pitch), static_cast<std::uint8_t>(velocity)));
        if (slot < entry.notes.size())
            entry.notes[slot++] = static_cast<std::int8_t>(pitch);
        mLog.Post(ChordConsoleLog::Kind::kPlayed, pitch, key);
    }
    // When every note was off, the key is not marked active and the caller may try another chord
    // or leave the message to the performance.
    if (slot == 0)
        return false;
    entry.active = true;
    return true;
}

void ChordProcessor::Store(ZarnProtocolMessage::ChordProcessor& message) const
{
    // The method is const, so StoreValue is reached through a non-const reference to the same
    // object.
    auto& self = const_cast<ChordProcessor&>(*this);
    message.clear_chord();
    if (const ChildList* chords = mChords.GetChildList()) {
        for (Object* chord : *chords)
            static_cast<const ChordWithTrigger*>(chord)->Store(*message.add_chord());
    }
    self.mChordMode.StoreValue(*message.mutable_enable_chord_mode());
    self.mFixedVelocity.StoreValue(*message.mutable_fixed_velocity());
}

void ChordProcessor::Recall(const ZarnProtocolMessage::ChordProcessor& message)
{
    if (mChords.GetNumChildren() > 0)
        mChords.DeleteChildObject(0, mChords.GetNumChildren(), DIRECT);
    const int wanted = std::min(message.chord_size(), kMaxChords);
    if (wanted > 0)
        mChords.CreateChildObject(-1, wanted, DIRECT);
    // Fewer chords than requested may have been created, so the loop is bounded by the children
    // that exist.
    const int count = std::min(wanted, mChords.GetNumChildren());
    for (int i = 0; i < count; ++i)
        static_cast<ChordWithTrigger*>(mChords.GetChildObject(i))->Recall(message.chord(i));
    mChordMode.RecallValue(message.enable_chord_mode());
    mFixedVelocity.RecallValue(message.fixed_velocity());
}

} // namespace Quorvane
