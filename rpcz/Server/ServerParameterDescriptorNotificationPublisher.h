#pragma once

#include "Parameter/Descriptors/ParameterDescriptorListener.h"

namespace Quorvane {

class Context;

// Tells clients of changes of the parameter descriptors they have been given
// (ServerParameterDescriptor::SetPublished): the engine context's descriptor
// publisher. A change publishes `parameter_descriptor_changed` addressed to
// the descriptor's id; a destroyed descriptor publishes nothing.
//
// Publishes nothing while the context has no server or once the server has
// stopped. Construction installs it in the context's descriptor-publisher
// slot; the server empties the slot and waits for the calls through it to
// end before it deletes the publisher (destruction clears the slot when it
// still holds this publisher).
//
// Threads: the thread that changed the descriptor.
class ServerParameterDescriptorNotificationPublisher : public ParameterDescriptorListener {
public:
    explicit ServerParameterDescriptorNotificationPublisher(Context& context);
    ~ServerParameterDescriptorNotificationPublisher() override;
    ServerParameterDescriptorNotificationPublisher(const ServerParameterDescriptorNotificationPublisher&) = delete;
    ServerParameterDescriptorNotificationPublisher& operator=(
        const ServerParameterDescriptorNotificationPublisher&) = delete;

    void ParameterDescriptorChanged(ParameterDescriptor* descriptor) override;
    void ParameterDescriptorDeleted(ParameterDescriptor* descriptor) override;

private:
    Context& mContext;
};

} // namespace Quorvane
