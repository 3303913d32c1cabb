/*
 * Registers a note offset and a velocity scale with the storage base class and copies both to and
 * from a protobuf message. The constructor binds them to the shared descriptors with defaults 0
 * and 100, and Store and Recall pass each to its own field.
 */
#include "MIDI/RelativeNote.h"

#include "Parameter/Catalogue/VoiceAssignmentDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

} // namespace

RelativeNote::RelativeNote(const char* name) : TypedStorableObjectBase(name)
{
    const VoiceAssignmentDescriptors& descriptors = GetVoiceAssignmentDescriptors();
    AddParameter(&mNoteOffset, "Note Offset", Writable(descriptors.relativeNoteOffset),
                 ParameterValue(std::int32_t{0}));
    AddParameter(&mVelocityScale, "Velocity Scale", Writable(descriptors.relativeNoteVelocityScale),
                 ParameterValue(std::int32_t{100}));
}

void RelativeNote::Store(ZarnProtocolMessage::RelativeNote& message) const
{
    auto& self = const_cast<RelativeNote&>(*this);
    // The mutable_ accessors create the field, so it is present in the message even when the value
    // is 0.
    self.mNoteOffset.StoreValue(*message.mutable_note_offset());
    self.mVelocityScale.StoreValue(*message.mutable_velocity_scale());
}

void RelativeNote::Recall(const ZarnProtocolMessage::RelativeNote& message)
{
    mNoteOffset.RecallValue(message.note_offset());
    mVelocityScale.RecallValue(message.velocity_scale());
}

} // namespace Quorvane
