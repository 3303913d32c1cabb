#pragma once

#include "Bank/ServerNoticePublisher.h"

namespace Quorvane {

class MessagePublisher;

// Hands the performances' notices (mixer feedback, synth running) to the RPC
// server's notification socket. Added to the engine context, found as
// ServerNoticePublisher, right after the server; it must not outlive it.
//
// Threads: any control-side thread, as the server's publisher allows.
class ServerNoticeRelay : public ServerNoticePublisher {
public:
    explicit ServerNoticeRelay(MessagePublisher& server) : mServer(server) {}

    bool IsPublishing() const override;
    void PublishNotice(const ZarnProtocolMessage::ServerPublishMessage& message) override;

private:
    MessagePublisher& mServer;
};

} // namespace Quorvane
