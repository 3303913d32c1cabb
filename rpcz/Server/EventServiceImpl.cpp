/*
 * Passes notes and raw MIDI bytes from remote clients to the engine's event manager. The handlers
 * wrap the manager call in a lambda and give it to Deliver, which looks the manager up, runs the
 * lambda, maps a missing manager or an exception to a failure result and sends the one reply. The
 * service keeps no state but the lookup function, which concurrent calls share.
 */
#include "rpcz/Server/EventServiceImpl.h"

#include <cstdint>
#include <cstdio>
#include <exception>

#include "MIDI/EventManagerBase.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::RESULT_GENERIC_FAILURE;

// Plays through the event manager with `play`; answers RESULT_GENERIC_FAILURE
// with an "ERROR: " line when there is none or `play` throws.
template <class Response, class Play>
void Deliver(const char* method, const EventServiceImpl::EventManagerLookup& lookup,
             const rpcz::reply<Response>& reply, Play play)
{
    Response response;
    try {
        // Looked up anew for each call and not cached, so a manager that appears after the service
        // was built is found. An empty lookup function counts as no manager; calling it would
        // throw.
        EventManagerBase* manager = lookup ? lookup() : nullptr;
        if (manager != nullptr) {
            play(*manager);
        } else {
            std::fprintf(stderr, "ERROR: EventService::%s: no event manager (the engine has not started)\n", method);
            response.set_result(RESULT_GENERIC_FAILURE);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: EventService::%s failed: %s\n", method, e.what());
        response.set_result(RESULT_GENERIC_FAILURE);
    } catch (...) {
        std::fprintf(stderr, "ERROR: EventService::%s failed: unknown exception\n", method);
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

} // namespace

EventServiceImpl::EventServiceImpl(EventManagerLookup lookup) : mLookup(std::move(lookup)) {}

void EventServiceImpl::NoteOn(const ZarnProtocolMessage::NoteOnRequest& request,
                              rpcz::reply<ZarnProtocolMessage::NoteOnResponse> reply)
{
    Deliver("NoteOn", mLookup, reply, [&request](EventManagerBase& manager) {
        // The values go on as received; range handling is left to the event manager.
        manager.NoteOn(request.channel(), request.note(), request.velocity());
    });
}

void EventServiceImpl::NoteOff(const ZarnProtocolMessage::NoteOffRequest& request,
                               rpcz::reply<ZarnProtocolMessage::NoteOffResponse> reply)
{
    Deliver("NoteOff", mLookup, reply, [&request](EventManagerBase& manager) {
        manager.NoteOff(request.channel(), request.note(), request.velocity());
    });
}

void EventServiceImpl::RawMidiMessage(const ZarnProtocolMessage::RawMidiMessageRequest& request,
                                      rpcz::reply<ZarnProtocolMessage::RawMidiMessageResponse> reply)
{
    Deliver("RawMidiMessage", mLookup, reply, [&request](EventManagerBase& manager) {
        const std::string& bytes = request.midi_message();
        // Pointer and length go together, so zero bytes inside a message do not cut it short. The
        // pointer refers to the request's own buffer and holds no longer than the request does.
        manager.RawMidiMessage(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               static_cast<std::uint32_t>(bytes.size()));
    });
}

} // namespace Quorvane
