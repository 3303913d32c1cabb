#pragma once

namespace ZarnProtocolMessage {
class ServerPublishMessage;
}

namespace Quorvane {

// Receives the server's notifications addressed to one id (an object, a
// parameter descriptor, an undo manager, a view, or 1 for the client as a
// whole, the sound library and the mixer feedback). Registered with
// Client::AddServerMessageListener; called on the client's thread.
class ServerMessageListener {
public:
    virtual ~ServerMessageListener() = default;

    virtual void HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message) = 0;
};

} // namespace Quorvane
