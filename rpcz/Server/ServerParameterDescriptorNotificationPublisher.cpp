/*
 * Sends a message for a changed parameter descriptor through the context's current server, and
 * occupies the context's descriptor-publisher slot to be told of such changes.
 */
#include "rpcz/Server/ServerParameterDescriptorNotificationPublisher.h"

#include <cstdint>

#include "API/Message/ServerMessages.pb.h"
#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "rpcz/Server/Server.h"

namespace Quorvane {

ServerParameterDescriptorNotificationPublisher::ServerParameterDescriptorNotificationPublisher(Context& context)
    : mContext(context)
{
    mContext.GetNotificationState().SetParameterDescriptorPublisher(this);
}

ServerParameterDescriptorNotificationPublisher::~ServerParameterDescriptorNotificationPublisher()
{
    NotificationState& state = mContext.GetNotificationState();
    // The slot is emptied only while it holds this publisher, so a successor stays installed.
    if (state.GetParameterDescriptorPublisher() == this)
        state.SetParameterDescriptorPublisher(nullptr);
}

void ServerParameterDescriptorNotificationPublisher::ParameterDescriptorChanged(ParameterDescriptor* descriptor)
{
    // Fetched at each change, so a server that has stopped since the last one is noticed.
    Server* server = mContext.GetNotificationState().GetServer();
    if (server == nullptr || server->IsStopped() || descriptor == nullptr)
        return;
    ZarnProtocolMessage::ServerPublishMessage message;
    message.set_object_id(static_cast<std::int64_t>(descriptor->GetID()));
    // Selects the payload and leaves it empty: clients learn which descriptor changed, not what
    // changed in it.
    message.mutable_parameter_descriptor_changed();
    server->PublishMessage(message);
}

void ServerParameterDescriptorNotificationPublisher::ParameterDescriptorDeleted(ParameterDescriptor*) {}

} // namespace Quorvane
