#pragma once

namespace Quorvane {

// What an arpeggiator engine sends its notes to: the arpeggiator slot, which
// turns each call into one three-byte MIDI message on channel 1 for its
// track. Called on the sub-rate pass only.
class ArpeggiatorOwner {
public:
    virtual ~ArpeggiatorOwner() = default;

    // A note the engine starts; `velocity` 1 to 127, or with bit 7 set for
    // the key's own velocity marker.
    virtual void NoteOn(int note, int velocity) = 0;
    // A note the engine ends (release velocity 64).
    virtual void NoteOff(int note, int velocity) = 0;
    // The wave-sequence sync correction (MIDI clocks) not yet applied.
    virtual double GetPendingSyncCorrection() const = 0;
};

} // namespace Quorvane
