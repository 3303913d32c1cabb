/*
 * Packs each call into a protobuf request of its own and sends it through CallStub, looking the
 * stub up again every time, so the class keeps no connection state beyond the client reference.
 */
#include "API/Client/RemoteEventManager.h"

#include "API/Client/Client.h"
#include "API/Client/StubCall.h"
#include "API/Message/EventMessages.stub.h"

namespace Quorvane {

namespace {

using Stub = ZarnProtocolMessage::EventService_Stub;

// Gives a raw pointer into the stub set, or null when there is no set. A temporary shared_ptr
// passed here lives until the end of the full expression that holds the CallStub, so the stub
// stays alive while the request runs.
Stub* EventStub(const std::shared_ptr<Client::Stubs>& stubs)
{
    return stubs ? stubs->event.get() : nullptr;
}

} // namespace

void RemoteEventManager::NoteOn(int channel, int note, int velocity)
{
    ZarnProtocolMessage::NoteOnRequest request;
    request.set_channel(channel);
    request.set_note(note);
    request.set_velocity(velocity);
    ZarnProtocolMessage::NoteOnResponse response;
    CallStub(EventStub(mClient.GetStubs()), &Stub::NoteOn, request, response, mClient.GetRequestTimeout());
}

void RemoteEventManager::NoteOff(int channel, int note, int velocity)
{
    ZarnProtocolMessage::NoteOffRequest request;
    request.set_channel(channel);
    request.set_note(note);
    request.set_velocity(velocity);
    ZarnProtocolMessage::NoteOffResponse response;
    CallStub(EventStub(mClient.GetStubs()), &Stub::NoteOff, request, response, mClient.GetRequestTimeout());
}

void RemoteEventManager::RawMidiMessage(const std::uint8_t* bytes, std::uint32_t length)
{
    ZarnProtocolMessage::RawMidiMessageRequest request;
    // A null pointer or a zero length still sends a request, with an empty message.
    if (bytes != nullptr && length > 0)
        request.set_midi_message(reinterpret_cast<const char*>(bytes), length);
    else
        request.set_midi_message(std::string());
    ZarnProtocolMessage::RawMidiMessageResponse response;
    CallStub(EventStub(mClient.GetStubs()), &Stub::RawMidiMessage, request, response, mClient.GetRequestTimeout());
}

} // namespace Quorvane
