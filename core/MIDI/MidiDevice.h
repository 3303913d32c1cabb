#pragma once

#include "MIDI/MidiInputDevice.h"

#include <poll.h>
#include <string>

namespace Quorvane {

// A MIDI port: a MidiInputDevice whose messages come from outside the engine
// and which may also send messages out. The port id names the port uniquely
// among the ports of its kind ("hw:1,0,0", "serial:/dev/ttyS0"); the name is
// what people see ("USB Keyboard MIDI 1").
class MidiDevice : public MidiInputDevice {
public:
    MidiDevice(std::string portId, std::string name, bool hasInput, bool hasOutput);
    ~MidiDevice() override;

    const std::string& GetPortId() const { return mPortId; }
    bool HasInput() const { return mHasInput; }
    bool HasOutput() const { return mHasOutput; }

    // Sends one message out of the port. Any thread but the audio threads;
    // it does not wait for a slow port (it queues or drops). False when the
    // port has no output, is closed, or the message could not be queued.
    virtual bool SendMessage(const MidiMessage& message);

    // The input side, served by the MIDI input thread: the descriptors to
    // poll (at most `space`, returning how many were filled), and the events
    // poll reported on them, upon which the device reads what arrived and
    // delivers it. HandlePollEvents returns false when the port has failed
    // (unplugged, read error); the device is then closed and removed.
    virtual int GetPollDescriptorCount() const { return 0; }
    virtual int FillPollDescriptors(struct pollfd* descriptors, int space) { return 0; }
    virtual bool HandlePollEvents(struct pollfd* descriptors, int count) { return true; }

private:
    const std::string mPortId;
    const bool mHasInput;
    const bool mHasOutput;
};

} // namespace Quorvane
