/*
 * Passes both calls straight to the RPC server's publisher; it queues nothing and keeps no state
 * between calls.
 */
#include "platform/ServerNoticeRelay.h"

#include "rpcz/Server/MessagePublisher.h"

namespace Quorvane {

bool ServerNoticeRelay::IsPublishing() const
{
    return mServer.IsRunning();
}

void ServerNoticeRelay::PublishNotice(const ZarnProtocolMessage::ServerPublishMessage& message)
{
    mServer.PublishMessage(message);
}

} // namespace Quorvane
