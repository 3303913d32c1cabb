#pragma once

#include <cstdint>

namespace Quorvane {

// Plays notes and MIDI into an instrument: the instrument's own event
// manager delivers them to the engine, the client library's remote event
// manager sends them over the network. Channels count from 1.
class EventManagerBase {
public:
    virtual ~EventManagerBase() = default;
    virtual void NoteOn(int channel, int note, int velocity) = 0;
    virtual void NoteOff(int channel, int note, int velocity) = 0;
    // One complete MIDI message, status byte first.
    virtual void RawMidiMessage(const std::uint8_t* bytes, std::uint32_t length) = 0;
};

} // namespace Quorvane
