#pragma once

#include "MIDI/ChordWithTrigger.pb.h"
#include "Parameter/IntParameter.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// One chord of a performance's chord processor: up to eight absolute notes
// ("Notes"), the key whose note-on plays it ("Trigger Note", -1 "Off" by
// default) and the advance group through which chords sharing a trigger
// take turns ("Trigger Advance Group", 0 "None" to 4).
class ChordWithTrigger : public TypedStorableObjectBase<ZarnProtocolMessage::ChordWithTrigger, ServerObject> {
public:
    static constexpr int kMaxNotes = 8;

    // One note of the chord: "Note" (-1 "Off" or a MIDI key, -1 by default)
    // and "Velocity" (0..127, 127 by default).
    class NoteAndVelocity
        : public TypedStorableObjectBase<ZarnProtocolMessage::ChordWithTrigger_NoteAndVelocity, ServerObject> {
    public:
        explicit NoteAndVelocity(const char* name = "");

        // An absent field reads as the stored value 0.
        void Store(ZarnProtocolMessage::ChordWithTrigger_NoteAndVelocity& message) const override;
        void Recall(const ZarnProtocolMessage::ChordWithTrigger_NoteAndVelocity& message) override;

        IntParameter& GetNote() { return mNote; }
        IntParameter& GetVelocity() { return mVelocity; }
        // Audio side: lock-free reads.
        int GetNoteValue() const { return mNote.GetIntValue(); }
        int GetVelocityValue() const { return mVelocity.GetIntValue(); }

    private:
        IntParameter mNote;
        IntParameter mVelocity;
    };

    // The chord's "Notes": at most eight, named by their index.
    class NoteGroup : public DynamicSizeObjectGroup<NoteAndVelocity, kMaxNotes> {
    public:
        using DynamicSizeObjectGroup::DynamicSizeObjectGroup;
        // "NoteAndVelocity".
        const char* GetChildStorageTypeName() override;
    };

    explicit ChordWithTrigger(const char* name = "");

    // One `notes` entry per note; with "Trigger Note" -1 the trigger type
    // TRIGGER_TYPE_OFF and no `trigger_value`, else TRIGGER_TYPE_NOTE and the
    // trigger note; then `trigger_advance_group`.
    void Store(ZarnProtocolMessage::ChordWithTrigger& message) const override;
    // Replaces the notes (not undoable) by the first eight of the message;
    // "Trigger Note" from `trigger_value` (0 when absent) for
    // TRIGGER_TYPE_NOTE and -1 for every other type; the advance group from
    // its field (0 when absent).
    void Recall(const ZarnProtocolMessage::ChordWithTrigger& message) override;

    // True when at least one note is not "Off". Lock-free, for the audio
    // side.
    bool HasPlayableNote() const;

    NoteGroup& GetNotes() { return mNotes; }
    const NoteGroup& GetNotes() const { return mNotes; }
    IntParameter& GetTriggerNote() { return mTriggerNote; }
    IntParameter& GetTriggerAdvanceGroup() { return mTriggerAdvanceGroup; }
    // Audio side: lock-free reads.
    int GetTriggerNoteValue() const { return mTriggerNote.GetIntValue(); }
    int GetTriggerAdvanceGroupValue() const { return mTriggerAdvanceGroup.GetIntValue(); }

private:
    NoteGroup mNotes;
    IntParameter mTriggerNote;
    IntParameter mTriggerAdvanceGroup;
};

} // namespace Quorvane
