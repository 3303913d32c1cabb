#pragma once

#include "MIDI/MidiDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace Quorvane {

// One port a MidiDeviceSource offers.
struct MidiPortInfo {
    std::string id;         // unique among all sources ("hw:1,0,0", "serial:/dev/ttyS0")
    std::string name;       // the port's own name ("Keystation MIDI 1")
    std::string groupName;  // the card or adapter it belongs to; may be empty
    // False for the instrument's own ports (the serial port, virtual ports),
    // which are opened whatever port the command line selects.
    bool selectable = true;
    bool hasInput = true;
    bool hasOutput = true;
};

// A kind of MIDI port the device manager watches: it lists the ports that
// are there now and opens one of them. Used by the manager's thread only.
class MidiDeviceSource {
public:
    virtual ~MidiDeviceSource();

    // Names the source in messages ("ALSA raw MIDI").
    virtual std::string GetSourceName() const = 0;

    // The ports present now.
    virtual std::vector<MidiPortInfo> ListPorts() = 0;

    // Opens a listed port; null with `error` set when it cannot be opened.
    virtual std::shared_ptr<MidiDevice> OpenPort(const MidiPortInfo& port, std::string& error) = 0;

    // A descriptor that turns readable when the list of ports may have
    // changed, or -1 when the source has none (it is then rescanned at the
    // manager's interval only). After it turned readable the manager calls
    // ConsumeChange and rescans.
    virtual int GetChangeDescriptor() { return -1; }
    virtual void ConsumeChange() {}
};

} // namespace Quorvane
