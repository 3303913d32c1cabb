#pragma once

#include "Bank/VoiceAssignmentSettings.pb.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "MIDI/Chord.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/DiscreteRange.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

// "Voice Assign" of a program: how its notes take voices (poly or mono, note
// limit, legato, priority, stealing, single trigger), unison, the chord with
// its switch, and hold with its key range. It holds and stores the
// parameters and keeps their enablement consistent: "Max # of Notes" is
// enabled exactly in "Poly", "Mono Legato" and "Mono Priority" exactly in
// "Mono". The program evaluates unison and chord itself; the track's voice
// allocator follows the rest (FillAllocatorSettings).
//
// Stored as the message `VoiceAssignmentSettings` (its `deprecated_field`
// is neither written nor read). Recall sets every parameter from its field,
// an absent field giving the wrapper's default; an absent `mono_priority`,
// or a message that is the default instance, gives "Last" instead (with the
// priority's modulations deleted).
//
// Threads: control side under the object-tree lock; the parameter values
// are lock-free reads for the sub-rate pass.
class VoiceAssignmentSettings : public ServerObject {
public:
    using Message = ZarnProtocolMessage::VoiceAssignmentSettings;

    VoiceAssignmentSettings();
    ~VoiceAssignmentSettings() override;

    void Store(Message& message) const;
    void Recall(const Message& message);

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // The values the voice allocator follows.
    void FillAllocatorSettings(TimbreVoiceAllocator::Settings& settings) const;

    BoolParameter& GetStealingPriority() { return mStealingPriority; }
    IntParameter& GetMode() { return mMode; }
    BoolParameter& GetSingleTrigger() { return mSingleTrigger; }
    IntParameter& GetMaxNumNotes() { return mMaxNumNotes; }
    BoolParameter& GetMonoLegato() { return mMonoLegato; }
    IntParameter& GetMonoPriority() { return mMonoPriority; }
    IntParameter& GetNumUnisonVoices() { return mNumUnisonVoices; }
    IntParameter& GetUnisonDetune() { return mUnisonDetune; }
    IntParameter& GetUnisonThickness() { return mUnisonThickness; }
    IntParameter& GetUnisonStereoSpread() { return mUnisonStereoSpread; }
    Chord& GetChord() { return mChord; }
    const Chord& GetChord() const { return mChord; }
    BoolParameter& GetChordMode() { return mChordMode; }
    BoolParameter& GetHold() { return mHold; }
    DiscreteRange& GetHoldRange() { return mHoldRange; }

private:
    void ApplyEnablement();

    // Children, in order (the hold range last; its two keys are its own
    // children).
    BoolParameter mStealingPriority;
    IntParameter mMode;
    BoolParameter mSingleTrigger;
    IntParameter mMaxNumNotes;
    BoolParameter mMonoLegato;
    IntParameter mMonoPriority;
    IntParameter mNumUnisonVoices;
    IntParameter mUnisonDetune;
    IntParameter mUnisonThickness;
    IntParameter mUnisonStereoSpread;
    Chord mChord;
    BoolParameter mChordMode;
    BoolParameter mHold;
    DiscreteRange mHoldRange;
};

} // namespace Quorvane
