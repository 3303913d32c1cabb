#pragma once

#include <atomic>
#include <cstdint>

#include "core/API/Message/ClientMessages.rpcz.h"

namespace Quorvane {

class Server;

// The client service: a desktop client identifies the server and the
// product, joins and leaves, sets the instrument's clock, asks the program
// to quit and requests checkpoints of the notification stream.
//
// Quit and SetDateTime are refused with RESULT_GENERIC_FAILURE (and an
// "ERROR: " line) on a connection that has not joined with Add
// (Server::HasJoined). Add itself is refused (client id 0 and the reason)
// while the instrument restarts after an accepted system update. SetDateTime answers RESULT_GENERIC_FAILURE too when
// the clock was not set. Any exception answers RESULT_GENERIC_FAILURE.
//
// Checkpoint publishes `checkpoint` with the next id (0 first, wrapping at
// 2^32) before it answers with that id, so a client that has seen the
// notification has seen everything published before it.
//
// Threads: RPC worker threads, several at once.
class ClientServiceImpl : public ZarnProtocolMessage::ClientService {
public:
    // `server` must outlive the service.
    explicit ClientServiceImpl(Server& server);

    void IdentifyServer(const ZarnProtocolMessage::ClientIdentifyServerRequest& request,
                        rpcz::reply<ZarnProtocolMessage::ClientIdentifyServerResponse> response) override;
    // `synth_is_unavailable` while the engine shuts down or takes no client
    // work, while the audio threads do not run, or while the instrument
    // restarts after an accepted system update (the join is refused then: a
    // client tries again later).
    void Add(const ZarnProtocolMessage::ClientAddRequest& request,
             rpcz::reply<ZarnProtocolMessage::ClientAddResponse> response) override;
    // `client_id` is not looked at: the request's connection counts.
    void Remove(const ZarnProtocolMessage::ClientRemoveRequest& request,
                rpcz::reply<ZarnProtocolMessage::ClientRemoveResponse> response) override;
    void SetDateTime(const ZarnProtocolMessage::SetDateTimeRequest& request,
                     rpcz::reply<ZarnProtocolMessage::SetDateTimeResponse> response) override;
    void Quit(const ZarnProtocolMessage::ServerQuitRequest& request,
              rpcz::reply<ZarnProtocolMessage::ServerQuitResponse> response) override;
    void Checkpoint(const ZarnProtocolMessage::CheckpointRequest& request,
                    rpcz::reply<ZarnProtocolMessage::CheckpointResponse> response) override;

private:
    Server& mServer;
    std::atomic<std::uint32_t> mNextCheckpoint{0};
};

} // namespace Quorvane
