#include "Parameter/Descriptors/ServerParameterDescriptor.h"

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ParameterDescriptorMap.h"

namespace Quorvane {

ServerParameterDescriptor::ServerParameterDescriptor(const char* name) : ParameterDescriptor(name)
{
    SetID(ParameterDescriptorMap::GetInstance().Register(this));
}

ServerParameterDescriptor::~ServerParameterDescriptor()
{
    if (ParameterDescriptorMap* map = ParameterDescriptorMap::GetExisting())
        map->Unregister(GetID());
}

void ServerParameterDescriptor::NotifyListeners(ListenerMember member)
{
    ParameterDescriptor::NotifyListeners(member);
    if (!IsPublished())
        return;
    Context* context = Context::sContext;
    if (context == nullptr)
        return;
    NotificationState& state = context->GetNotificationState();
    if (Listener* publisher = state.AcquireParameterDescriptorPublisher()) {
        // Counted as running until the call returns, also when it throws:
        // the server deletes a publisher only once no call is running.
        struct ReleasePublisher {
            NotificationState& state;
            ~ReleasePublisher() { state.ReleasePublisherCall(); }
        } release{state};
        (publisher->*member)(this);
    }
}

} // namespace Quorvane
