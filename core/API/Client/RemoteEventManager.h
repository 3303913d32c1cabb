#pragma once

#include <cstdint>

#include "MIDI/EventManagerBase.h"

namespace Quorvane {

class Client;

// Plays notes and MIDI into the instrument joined by a client, through the
// instrument's EventService; the client owns one for its whole life. Each
// call blocks for one request (the client's request time-out); its answer
// and any failure are dropped, and nothing is checked on this side.
class RemoteEventManager : public EventManagerBase {
public:
    explicit RemoteEventManager(Client& client) : mClient(client) {}

    void NoteOn(int channel, int note, int velocity) override;
    void NoteOff(int channel, int note, int velocity) override;
    void RawMidiMessage(const std::uint8_t* bytes, std::uint32_t length) override;

private:
    Client& mClient;
};

} // namespace Quorvane
