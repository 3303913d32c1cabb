#pragma once

#include "MIDI/MidiDeviceSource.h"
#include "MIDI/SerialMidiDevice.h"

#include <string>

namespace Quorvane {

// The serial MIDI port as a port source: listed while its device (the system
// path mapped through SystemPaths) exists. It belongs to the instrument and
// is opened whatever port the command line selects.
class SerialMidiDeviceSource : public MidiDeviceSource {
public:
    explicit SerialMidiDeviceSource(std::string systemPath = SerialMidiDevice::kSystemPath,
                                    std::string name = SerialMidiDevice::kName);

    std::string GetSourceName() const override { return "serial MIDI"; }
    std::vector<MidiPortInfo> ListPorts() override;
    std::shared_ptr<MidiDevice> OpenPort(const MidiPortInfo& port, std::string& error) override;

private:
    const std::string mSystemPath;
    const std::string mName;
};

} // namespace Quorvane
