/*
 * Keeps a modulator's tempo sync switch, note length and multiplier as child parameters and
 * carries them to and from a protocol message. Store and Recall are the overridden entry points
 * and forward to WriteToMessage and ReadFromMessage, which handle the fields in the same order.
 */
#include "SubRate/Components/Modulator/LFO/MidiSync.h"

#include "Parameter/Catalogue/DebugSettingsDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

} // namespace

MidiSync::MidiSync(const char* name) : TypedStorableObjectBase(name)
{
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    auto& sync = const_cast<MidiSyncDescriptors&>(GetMidiSyncDescriptors());
    AddParameter(&mTempoSync, "Tempo Sync", &shared.boolModulatable, Int(0));
    AddParameter(&mNoteLength, "Note Length", &shared.noteLengthWithOff, Int(kDefaultNoteLength));
    AddParameter(&mMultiplier, "Note Length Multiplier", &sync.noteLengthMultiplier, Int(1));
}

void MidiSync::WriteToMessage(ZarnProtocolMessage::MidiSync& message)
{
    mTempoSync.StoreValue(*message.mutable_midi_sync_on());
    mNoteLength.StoreValue(*message.mutable_duration());
    mMultiplier.StoreValue(*message.mutable_times());
}

void MidiSync::ReadFromMessage(const ZarnProtocolMessage::MidiSync& message)
{
    mTempoSync.RecallValue(message.midi_sync_on());
    // The address comparison recognises an unset submessage, for which a protobuf getter returns
    // the shared default instance.
    if (&message == &ZarnProtocolMessage::MidiSync::default_instance() || !message.has_duration()) {
        mNoteLength.SetValue(Int(kDefaultNoteLength), DIRECT);
        // The modulations are children of the parameter, so one range from 0 removes them all;
        // with none, no delete is issued.
        const int modulations = mNoteLength.GetNumChildren();
        if (modulations > 0)
            mNoteLength.DeleteChildObject(0, modulations, DIRECT);
    } else {
        mNoteLength.RecallValue(message.duration());
    }
    mMultiplier.RecallValue(message.times());
}

void MidiSync::Store(ZarnProtocolMessage::MidiSync& message) const
{
    // WriteToMessage is not const, so the cast is needed to call it from here.
    const_cast<MidiSync*>(this)->WriteToMessage(message);
}

void MidiSync::Recall(const ZarnProtocolMessage::MidiSync& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
