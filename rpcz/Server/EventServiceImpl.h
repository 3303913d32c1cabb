#pragma once

#include <functional>

#include "core/API/Message/EventMessages.rpcz.h"

namespace Quorvane {

class EventManagerBase;

// The event service: notes and MIDI messages from remote clients enter the
// instrument through the engine's event manager, as if they came from a
// MIDI input. Channels count from 1; the event manager clamps channels and
// velocities and refuses notes and messages that are not valid MIDI.
//
// Answers RESULT_OK once the message was delivered; RESULT_GENERIC_FAILURE
// (with an "ERROR: " line) while there is no event manager (the engine has
// not started) and for any exception.
//
// Threads: RPC worker threads, several at once.
class EventServiceImpl : public ZarnProtocolMessage::EventService {
public:
    // Gives the event manager to use at the time of each call (null: none).
    using EventManagerLookup = std::function<EventManagerBase*()>;

    explicit EventServiceImpl(EventManagerLookup lookup);

    void NoteOn(const ZarnProtocolMessage::NoteOnRequest& request,
                rpcz::reply<ZarnProtocolMessage::NoteOnResponse> response) override;
    void NoteOff(const ZarnProtocolMessage::NoteOffRequest& request,
                 rpcz::reply<ZarnProtocolMessage::NoteOffResponse> response) override;
    void RawMidiMessage(const ZarnProtocolMessage::RawMidiMessageRequest& request,
                        rpcz::reply<ZarnProtocolMessage::RawMidiMessageResponse> response) override;

private:
    const EventManagerLookup mLookup;
};

} // namespace Quorvane
