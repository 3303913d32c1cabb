/*
 * Reports one port while the mapped path is a character device, checking again on each listing,
 * and opens the configured path whatever port is passed in.
 */
#include "MIDI/SerialMidiDeviceSource.h"

#include "System/SystemPaths.h"

#include <sys/stat.h>

namespace Quorvane {

SerialMidiDeviceSource::SerialMidiDeviceSource(std::string systemPath, std::string name)
    : mSystemPath(std::move(systemPath)), mName(std::move(name))
{
}

std::vector<MidiPortInfo> SerialMidiDeviceSource::ListPorts()
{
    struct stat info {};
    // A failed stat or a regular file gives an empty list, not an error.
    if (::stat(SystemPaths::Map(mSystemPath).c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return {};
    return {MidiPortInfo{.id = SerialMidiDevice::MakePortId(mSystemPath), .name = mName, .groupName = "", .selectable = false}};
}

std::shared_ptr<MidiDevice> SerialMidiDeviceSource::OpenPort(const MidiPortInfo& port, std::string& error)
{
    return SerialMidiDevice::Open(mSystemPath, error, mName);
}

} // namespace Quorvane
