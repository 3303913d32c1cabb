#pragma once

namespace ZarnProtocolMessage {
class ServerPublishMessage;
}

namespace Quorvane {

// Where notifications for clients leave the instrument: the server's
// notification socket. The server implements it; publishers that have no
// server of their own (the undo publisher) are handed one.
class MessagePublisher {
public:
    virtual ~MessagePublisher() = default;

    // Whether the server runs; messages are only sent while it does.
    virtual bool IsRunning() const = 0;
    // Sends `message` to every subscriber; dropped when the server does not
    // run. Any thread.
    virtual void PublishMessage(const ZarnProtocolMessage::ServerPublishMessage& message) = 0;
};

} // namespace Quorvane
