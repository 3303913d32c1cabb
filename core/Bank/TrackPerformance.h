#pragma once

#include "Bank/SstStateMachine.h"

namespace Quorvane {

class MidiInputDevice;
class ModulatableIntParameterBase;
class ScaleAndKeyList;
class Track;

// What a track asks of the performance it belongs to beyond the mixer's
// view (MixerPerformance). The performance implements it; a track outside a
// performance, or in one that does not implement it, sees no solo, the
// global MIDI channel 0, a performance that does not sound and no active
// notes.
//
// Threads: control side and the sub-rate pass; no lock, no allocation.
class TrackPerformance {
public:
    virtual ~TrackPerformance() = default;
    // Whether any track of the performance is soloed.
    virtual bool IsSoloActive() = 0;
    // The instrument's global MIDI channel (0 to 15).
    virtual int GetGlobalMidiChannel() = 0;
    // The instrument's master tune in cents (0 when none is known); read on
    // the sub-rate pass, so it never searches the object tree.
    virtual int GetMasterTuneCents() { return 0; }

    // The transposes the performance puts into the notes it sends its
    // tracks: the system key shift (the system preferences' "Octave Shift"
    // in octaves and "Transpose" in semitones) and its own ("Transpose" + 12
    // x "Octave Shift"), with the system preferences' choice whether the
    // layers' transposes move the scale ("Patch/Prog/Perf Transpose" is
    // "Transposes Scale").
    struct KeyShifts {
        int globalOctave = 0;
        int globalTranspose = 0;
        int performanceTranspose = 0;
        bool layerTransposesMoveScale = false;
    };
    // The scale list and its selection the performance tunes its voices by
    // while its "Use Performance Scale" is on; both null while it is off.
    struct PerformanceScale {
        const ScaleAndKeyList* list = nullptr;
        const ModulatableIntParameterBase* selection = nullptr;
    };
    // Both are read on the sub-rate pass, without searching the object tree;
    // a performance that does not know them answers the defaults.
    virtual KeyShifts GetKeyShifts() { return {}; }
    virtual PerformanceScale GetPerformanceScale() { return {}; }

    // Whether the performance sounds (its sounding state is not Inactive):
    // only then does a switch of a track's "Enable" fade the track out. A
    // performance that is its own sounding state machine answers from it.
    virtual bool IsSounding()
    {
        const auto* machine = dynamic_cast<const SstStateMachine*>(this);
        return machine != nullptr && machine->GetState() != SstStateMachine::Inactive;
    }
    // Sub-rate pass: every active note of `source` (null: any source) that
    // came in on `channel` - 1 (clamped to 0..15) gets its note-off (all
    // notes off and the mode messages of a track).
    virtual void AllNotesOff(const MidiInputDevice* source, int channel) {}
    // Sub-rate pass: the active notes that went to `track` are forgotten
    // (its sounding data are being taken away).
    virtual void RemoveTrackNotes(const Track* track) {}
};

} // namespace Quorvane
