#pragma once

#include "MIDI/RelativeNote.pb.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// One note of a program's chord: "Note Offset" (-36..36 semitones from the
// played key, 0) and "Velocity Scale" (1..200 percent of the played
// velocity, 100; stored as a float).
class RelativeNote : public TypedStorableObjectBase<ZarnProtocolMessage::RelativeNote, ServerObject> {
public:
    explicit RelativeNote(const char* name = "");

    // An absent field reads its wrapper's default instance (stored value 0,
    // clipped to the range).
    void Store(ZarnProtocolMessage::RelativeNote& message) const override;
    void Recall(const ZarnProtocolMessage::RelativeNote& message) override;

    IntParameter& GetNoteOffset() { return mNoteOffset; }
    IntParameter& GetVelocityScale() { return mVelocityScale; }
    // Audio side: lock-free reads.
    int GetNoteOffsetValue() const { return mNoteOffset.GetIntValue(); }
    int GetVelocityScaleValue() const { return mVelocityScale.GetIntValue(); }

private:
    IntParameter mNoteOffset;
    IntParameter mVelocityScale;
};

} // namespace Quorvane
