#pragma once

#include "Storage/ServerObject.h"

namespace Quorvane {

class MidiMessage;

// The arpeggiator of an instrument track as the track drives it. This base
// is the "Off" kind: it lets every message through and generates nothing;
// ArpeggiatorSlot is the "Standard" kind. Named "Arpeggiator".
//
// Threads: the operations below run in the sub-rate pass ("Main Audio")
// unless noted, and allocate nothing, take no lock and make no system call.
class ArpeggiatorSlotBase : public ServerObject {
public:
    explicit ArpeggiatorSlotBase(const char* name = "Arpeggiator");
    ~ArpeggiatorSlotBase() override;

    // Once per sub-rate block, called by the track. Nothing here.
    virtual void ProcessBlock() {}
    // One message of the track's MIDI stream; true lets it through to the
    // track's own dispatch. Everything passes here.
    virtual bool HandleMidiMessage(const MidiMessage& message) { return true; }
    // Back to the state of a channel that has received nothing.
    virtual void Reset() {}
    // Every generated note off, the phrase restarted, the held keys
    // forgotten.
    virtual void Panic() {}
    // The performance releases every note of the track: the generated notes
    // end; with `forgetHeldKeys` the held keys are forgotten too. Nothing
    // here.
    virtual void ReleaseAllNotes(bool forgetHeldKeys) {}
    // The track starts or stops sounding.
    virtual void Activate() {}
    virtual void Deactivate() {}
    virtual bool IsActive() { return false; }
    // Whether notes are being generated.
    virtual bool IsRunning() { return false; }
    // The track's "Enable Damper" and "Enable Other Controllers" changed.
    virtual void UpdateControllerFilters() {}
    // True when nothing the slot follows is held (no key, no pedal).
    virtual bool IsIdle() { return false; }
    // The sync correction (MIDI clocks) waiting for the next advance.
    virtual double GetPendingSyncCorrection() const { return 0.0; }
};

} // namespace Quorvane
