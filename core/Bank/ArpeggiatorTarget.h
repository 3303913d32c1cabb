#pragma once

namespace Quorvane {

class ChannelValues;
class MidiMessage;

// What an arpeggiator slot needs of the track it belongs to; the instrument
// track's arpeggiator slot implements it.
//
// Threads: the sub-rate pass ("Main Audio"); the operations allocate
// nothing, take no lock and make no system call.
class ArpeggiatorTarget {
public:
    // Bits of GetArpeggiatorControllerFlags.
    static constexpr int kDamperFlag = 0x00FF;
    static constexpr int kOtherControllersFlag = 0xFF00;

    virtual ~ArpeggiatorTarget() = default;

    // A message the arpeggiator generated: the track's own dispatch, which
    // does not pass the arpeggiator again and leads to voice allocation.
    virtual void HandleArpeggiatorMidiMessage(const MidiMessage& message) = 0;
    // Low byte: the track's "Enable Damper"; next byte: its "Enable Other
    // Controllers" (each non-zero when on).
    virtual int GetArpeggiatorControllerFlags() = 0;
    // The track's channel-value set; null when it has none (the slot then
    // follows the defaults).
    virtual const ChannelValues* GetTrackChannelValues() = 0;
};

} // namespace Quorvane
