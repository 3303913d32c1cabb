/*
 * Converts a chord's child entries to and from its protocol message and searches them for a root
 * note. Store and Recall both work in list order, so an entry keeps its position through a round
 * trip.
 */
#include "MIDI/Chord.h"

namespace Quorvane {

const char* Chord::GetChildStorageTypeName()
{
    static const std::string name = ZarnProtocolMessage::RelativeNote::descriptor()->name();
    return name.c_str();
}

void Chord::Store(ZarnProtocolMessage::Chord& message) const
{
    message.clear_note();
    if (const ChildList* entries = GetChildList()) {
        for (Object* entry : *entries)
            static_cast<const RelativeNote*>(entry)->Store(*message.add_note());
    }
}

void Chord::Recall(const ZarnProtocolMessage::Chord& message)
{
    if (GetNumChildren() > 0)
        DeleteChildObject(0, GetNumChildren(), DIRECT);
    for (const ZarnProtocolMessage::RelativeNote& note : message.note()) {
        // The size before creation is the index the new entry gets at the end of the list; the
        // size check ensures that it exists before GetChildObject's result is used.
        const int index = GetNumChildren();
        if (CreateChildObject(-1, 1, DIRECT) < 1 || GetNumChildren() <= index)
            break;
        static_cast<RelativeNote*>(GetChildObject(index))->Recall(note);
    }
}

bool Chord::ContainsRootNote() const
{
    if (const ChildList* entries = GetChildList()) {
        for (const Object* entry : *entries) {
            if (static_cast<const RelativeNote*>(entry)->GetNoteOffsetValue() == 0)
                return true;
        }
    }
    return false;
}

} // namespace Quorvane
