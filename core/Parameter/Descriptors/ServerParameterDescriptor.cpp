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
    if (Listener* publisher = context->GetNotificationState().GetParameterDescriptorPublisher())
        (publisher->*member)(this);
}

} // namespace Quorvane
