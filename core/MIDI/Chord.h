#pragma once

#include "MIDI/Chord.pb.h"
#include "MIDI/RelativeNote.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// A program's chord: its RelativeNote entries in order, without a limit on
// their count, each new one named by its index. In chord mode a played key
// sounds once per entry (Program::BuildVoiceRequest).
class Chord : public TypedStorableObjectBase<ZarnProtocolMessage::Chord, DynamicSizeObjectGroup<RelativeNote, 0>> {
public:
    explicit Chord(const char* name = "") : TypedStorableObjectBase(name) {}

    // "RelativeNote".
    const char* GetChildStorageTypeName() override;

    // One `note` per entry, in order.
    void Store(ZarnProtocolMessage::Chord& message) const override;
    // Deletes every entry (not undoable), then for each message entry in
    // order creates one entry at the end and lets it read the message;
    // stops at the first entry that cannot be created.
    void Recall(const ZarnProtocolMessage::Chord& message) override;

    // True when an entry's "Note Offset" is 0: the played key is then one of
    // the chord's notes and does not sound on its own as well. Reads the
    // child list as the audio side sees it (no lock, no allocation).
    bool ContainsRootNote() const;
};

} // namespace Quorvane
