/*
 * Forwards the client service's calls to the Server and turns each outcome into one response. The
 * handlers pass a lambda to Answer, which runs it on a fresh response, replaces the contents on an
 * exception and then sends, so the lambdas fill fields but do not send. The reply's peer key
 * stands for the connection: Add registers it with the Server, Remove takes it out, and
 * SetDateTime and Quit check it through Admitted before they act. Besides the Server, the calls
 * share the atomic checkpoint counter.
 */
#include "rpcz/Server/ClientServiceImpl.h"

#include <cstdio>
#include <exception>
#include <string>

#include "API/Message/ServerMessages.pb.h"
#include "Engine/Context/Context.h"
#include "Engine/Engine.h"
#include "rpcz/Server/Server.h"
#include "rpcz/Server/Utf8Text.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::RESULT_GENERIC_FAILURE;

// Runs `body`, which fills `response`; any exception answers
// RESULT_GENERIC_FAILURE with an "ERROR: " line instead. Then answers.
template <class Response, class Body>
void Answer(const char* method, const rpcz::reply<Response>& reply, Body body)
{
    Response response;
    try {
        body(response);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: ClientService::%s failed: %s\n", method, e.what());
        // Drops what the body had filled in before it threw, so a failure answer carries no
        // half-finished fields.
        response.Clear();
        response.set_result(RESULT_GENERIC_FAILURE);
    } catch (...) {
        std::fprintf(stderr, "ERROR: ClientService::%s failed: unknown exception\n", method);
        response.Clear();
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    // Outside the try block, so an exception from send is not turned into a second answer.
    reply.send(response);
}

// False, with an "ERROR: " line, for a connection that has not joined.
bool Admitted(const Server& server, const char* method, const std::string& peerKey)
{
    if (server.HasJoined(peerKey))
        return true;
    std::fprintf(stderr, "ERROR: ClientService::%s refused: the connection has not joined with Add\n", method);
    return false;
}

// A context without an Engine component is not unavailable for that reason alone; the restart,
// shutdown and audio-thread checks come first and decide without the engine.
bool IsSynthUnavailable(const Server& server, Context& context)
{
    if (server.IsRestarting() || context.IsShuttingDown() || !context.AreAudioThreadsRunning())
        return true;
    const Engine* engine = context.GetComponent<Engine>();
    return engine != nullptr && !engine->IsAvailableForClients();
}

} // namespace

ClientServiceImpl::ClientServiceImpl(Server& server) : mServer(server) {}

void ClientServiceImpl::IdentifyServer(const ZarnProtocolMessage::ClientIdentifyServerRequest&,
                                       rpcz::reply<ZarnProtocolMessage::ClientIdentifyServerResponse> reply)
{
    Answer("IdentifyServer", reply, [this](ZarnProtocolMessage::ClientIdentifyServerResponse& response) {
        response.set_api_name(MakeValidUtf8(mServer.GetApiName()));
        response.set_api_version(mServer.GetApiVersion());
        response.set_product_name(MakeValidUtf8(mServer.GetProductName()));
        response.set_product_name_code(MakeValidUtf8(mServer.GetProductNameCode()));
        response.set_product_version(MakeValidUtf8(mServer.GetProductVersion()));
        // The engine keeps no system identifier text.
        response.set_unique_system_id(std::string());
        // api_version_minor (deprecated) stays 0.
    });
}

void ClientServiceImpl::Add(const ZarnProtocolMessage::ClientAddRequest& request,
                            rpcz::reply<ZarnProtocolMessage::ClientAddResponse> reply)
{
    Answer("Add", reply, [&](ZarnProtocolMessage::ClientAddResponse& response) {
        std::string reason;
        // Joins under this connection's peer key, the key that HasJoined and RemoveClient are
        // asked about later. A refusal is an ordinary answer here: the result field stays
        // untouched, and the client learns of it from id 0 and the reason.
        const std::uint16_t id =
            mServer.AddClient(request.client_name(), request.client_version(), reason, reply.peer_key());
        response.set_client_id(id);
        response.set_rejection_reason(MakeValidUtf8(reason));
        response.set_synth_is_unavailable(IsSynthUnavailable(mServer, mServer.GetContext()));
    });
}

void ClientServiceImpl::Remove(const ZarnProtocolMessage::ClientRemoveRequest&,
                               rpcz::reply<ZarnProtocolMessage::ClientRemoveResponse> reply)
{
    // No join check: the answer reports a failure only when RemoveClient throws.
    Answer("Remove", reply, [&](ZarnProtocolMessage::ClientRemoveResponse&) { mServer.RemoveClient(reply.peer_key()); });
}

void ClientServiceImpl::SetDateTime(const ZarnProtocolMessage::SetDateTimeRequest& request,
                                    rpcz::reply<ZarnProtocolMessage::SetDateTimeResponse> reply)
{
    Answer("SetDateTime", reply, [&](ZarnProtocolMessage::SetDateTimeResponse& response) {
        // The || stops at a refused connection, so the clock is not touched for a client that has
        // not joined.
        if (!Admitted(mServer, "SetDateTime", reply.peer_key()) ||
            !mServer.SetDateTime(request.year(), request.month(), request.day(), request.hour(), request.minute(),
                                 request.second()))
            response.set_result(RESULT_GENERIC_FAILURE);
    });
}

void ClientServiceImpl::Quit(const ZarnProtocolMessage::ServerQuitRequest&,
                             rpcz::reply<ZarnProtocolMessage::ServerQuitResponse> reply)
{
    Answer("Quit", reply, [&](ZarnProtocolMessage::ServerQuitResponse& response) {
        // RequestQuit runs before the answer goes out, because Answer sends after the body
        // returns; a RequestQuit that blocked would hold the answer back.
        if (Admitted(mServer, "Quit", reply.peer_key()))
            mServer.RequestQuit();
        else
            response.set_result(RESULT_GENERIC_FAILURE);
    });
}

void ClientServiceImpl::Checkpoint(const ZarnProtocolMessage::CheckpointRequest&,
                                   rpcz::reply<ZarnProtocolMessage::CheckpointResponse> reply)
{
    Answer("Checkpoint", reply, [this](ZarnProtocolMessage::CheckpointResponse& response) {
        // The atomic step gives concurrent calls different ids without a lock.
        const std::uint32_t id = mNextCheckpoint.fetch_add(1);
        ZarnProtocolMessage::ServerPublishMessage message;
        message.set_object_id(1);
        message.mutable_checkpoint()->set_checkpoint_id(id);
        // If publishing throws, the id is already used up: after a failure at id 4 the next call
        // gets 5, and the failed call's answer carries no id.
        mServer.PublishMessage(message);
        response.set_checkpoint_id(id);
    });
}

} // namespace Quorvane
