/*
 * Holds the data of one chord and moves it to and from its protocol message; the notes are child
 * objects, the trigger key and advance group are parameters. "Off" has two forms: -1 in the
 * parameters, and for the trigger a separate type field in the message. Store and Recall translate
 * between them and must stay in step.
 */
#include "MIDI/ChordWithTrigger.h"

#include <algorithm>

#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"

namespace Quorvane {

namespace {

// Removes const for AddParameter without copying, so all chords and notes share the same
// descriptors.
template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// Fixes the value's type as a 32-bit integer before the ParameterValue is built.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

} // namespace

ChordWithTrigger::NoteAndVelocity::NoteAndVelocity(const char* name) : TypedStorableObjectBase(name)
{
    const PerformanceTrackChordDescriptors& descriptors = GetPerformanceTrackChordDescriptors();
    AddParameter(&mNote, "Note", Writable(descriptors.chordNote), Int(-1));
    AddParameter(&mVelocity, "Velocity", Writable(descriptors.chordVelocity), Int(127));
}

void ChordWithTrigger::NoteAndVelocity::Store(ZarnProtocolMessage::ChordWithTrigger_NoteAndVelocity& message) const
{
    // StoreValue is called through a non-const reference because Store itself is const.
    auto& self = const_cast<NoteAndVelocity&>(*this);
    self.mNote.StoreValue(*message.mutable_note());
    self.mVelocity.StoreValue(*message.mutable_velocity());
}

void ChordWithTrigger::NoteAndVelocity::Recall(const ZarnProtocolMessage::ChordWithTrigger_NoteAndVelocity& message)
{
    mNote.RecallValue(message.note());
    mVelocity.RecallValue(message.velocity());
}

const char* ChordWithTrigger::NoteGroup::GetChildStorageTypeName()
{
    // Kept in a static string because the caller receives only a bare pointer, which must stay
    // valid after the return.
    static const std::string name = ZarnProtocolMessage::ChordWithTrigger_NoteAndVelocity::descriptor()->name();
    return name.c_str();
}

ChordWithTrigger::ChordWithTrigger(const char* name) : TypedStorableObjectBase(name), mNotes("Notes")
{
    const PerformanceTrackChordDescriptors& descriptors = GetPerformanceTrackChordDescriptors();
    AddChildObject(&mNotes);
    AddParameter(&mTriggerNote, "Trigger Note", Writable(descriptors.chordNote), Int(-1));
    AddParameter(&mTriggerAdvanceGroup, "Trigger Advance Group", Writable(descriptors.triggerAdvanceGroup), Int(0));
}

void ChordWithTrigger::Store(ZarnProtocolMessage::ChordWithTrigger& message) const
{
    auto& self = const_cast<ChordWithTrigger&>(*this);
    // The message may already hold notes, and add_notes appends, so old entries would otherwise
    // remain in front.
    message.clear_notes();
    if (const ChildList* notes = mNotes.GetChildList()) {
        for (Object* note : *notes)
            static_cast<const NoteAndVelocity*>(note)->Store(*message.add_notes());
    }
    // Clearing the value keeps a reused message from carrying an old trigger note beside the off
    // type.
    if (mTriggerNote.GetIntValue() == -1) {
        message.set_trigger_type(ZarnProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_OFF);
        message.clear_trigger_value();
    } else {
        message.set_trigger_type(ZarnProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE);
        self.mTriggerNote.StoreValue(*message.mutable_trigger_value());
    }
    self.mTriggerAdvanceGroup.StoreValue(*message.mutable_trigger_advance_group());
}

void ChordWithTrigger::Recall(const ZarnProtocolMessage::ChordWithTrigger& message)
{
    if (mNotes.GetNumChildren() > 0)
        mNotes.DeleteChildObject(0, mNotes.GetNumChildren(), DIRECT);
    const int wanted = std::min(message.notes_size(), kMaxNotes);
    if (wanted > 0)
        mNotes.CreateChildObject(-1, wanted, DIRECT);
    // Bounds the loop by the message, the eight-note limit and the children really created; ten
    // entries in the message yield at most eight notes.
    const int count = std::min(wanted, mNotes.GetNumChildren());
    for (int i = 0; i < count; ++i)
        static_cast<NoteAndVelocity*>(mNotes.GetChildObject(i))->Recall(message.notes(i));

    // The type decides, not the presence of a value: a message without a trigger value but with
    // the note type gives key 0, while any other type ignores the value and sets -1.
    if (message.trigger_type() == ZarnProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE)
        mTriggerNote.RecallValue(message.trigger_value());
    else
        mTriggerNote.SetValue(Int(-1), DIRECT);
    mTriggerAdvanceGroup.RecallValue(message.trigger_advance_group());
}

// A missing list, an empty one and one whose notes are all -1 give false. The chord processor then
// passes over this chord, both when matching triggers and when advancing in a group.
bool ChordWithTrigger::HasPlayableNote() const
{
    if (const ChildList* notes = mNotes.GetChildList()) {
        for (const Object* note : *notes) {
            if (static_cast<const NoteAndVelocity*>(note)->GetNoteValue() != -1)
                return true;
        }
    }
    return false;
}

} // namespace Quorvane
