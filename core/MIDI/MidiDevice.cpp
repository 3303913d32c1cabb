/*
 * Keeps a port's id and directions as given at construction; the base SendMessage refuses
 * everything, so sending needs an override.
 */
#include "MIDI/MidiDevice.h"

namespace Quorvane {

MidiDevice::MidiDevice(std::string portId, std::string name, bool hasInput, bool hasOutput)
    : MidiInputDevice(kMidiSourceExternal, std::move(name), false),
      mPortId(std::move(portId)),
      mHasInput(hasInput),
      mHasOutput(hasOutput)
{
}

MidiDevice::~MidiDevice() = default;

bool MidiDevice::SendMessage(const MidiMessage& message)
{
    return false;
}

} // namespace Quorvane
