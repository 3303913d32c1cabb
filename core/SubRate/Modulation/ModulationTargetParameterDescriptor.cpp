/*
 * Turns a modulation target between its stored object id, the object itself and its path text.
 * FindObject is the shared first step: validation, text output and the leaf test all resolve the
 * id through it on each call, so they follow the directory's present state. The context given at
 * construction decides which targets are reachable, and its owner object is the root for relative
 * paths.
 */
#include "SubRate/Modulation/ModulationTargetParameterDescriptor.h"

#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/ModulationContext.h"

namespace Quorvane {

ModulationTargetParameterDescriptor::ModulationTargetParameterDescriptor(ModulationContext& context,
                                                                         const char* name)
    : ServerParameterDescriptor(name), mContext(context)
{
}

ServerObject* ModulationTargetParameterDescriptor::FindObject(const ParameterValue& value)
{
    // Both integer widths are accepted and read as 64 bits; a value of another type names no
    // object.
    if (value.GetType() != ParameterValue::INT64 && value.GetType() != ParameterValue::INT)
        return nullptr;
    const std::int64_t id = value.GetAsInt64();
    const Context* context = Context::sContext;
    if (context == nullptr || id <= 0)
        return nullptr;
    return context->GetObjectDirectory().Find(static_cast<ObjectId>(id));
}

bool ModulationTargetParameterDescriptor::AcceptsModulations(ServerObject& object)
{
    const ValueDescriptor* descriptor = object.GetParameterDescriptor();
    return descriptor != nullptr && descriptor->CanModulate();
}

bool ModulationTargetParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    if (value.IsNull())
        return true;
    ServerObject* object = FindObject(value);
    if (object == nullptr || !AcceptsModulations(*object))
        return false;
    // The walk starts at the target's own context and follows fallbacks outward. A target whose
    // context falls back to mContext therefore passes, while one that sits only in a context
    // mContext falls back to does not.
    for (const ModulationContext* context = object->GetModulationContext(); context != nullptr;
         context = context->GetFallbackContext()) {
        if (context == &mContext)
            return true;
    }
    return false;
}

ParameterValue ModulationTargetParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    ServerObject* owner = mContext.GetOwnerObject();
    Object* found = owner != nullptr ? owner->FindObjectByPath(text.c_str()) : nullptr;
    auto* object = dynamic_cast<ServerObject*>(found);
    if (object == nullptr)
        return ParameterValue();
    return ParameterValue(static_cast<std::int64_t>(object->GetID()));
}

std::string ModulationTargetParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    ServerObject* object = FindObject(value);
    if (object == nullptr)
        return {};
    const std::string path = object->GetFullPath();
    ServerObject* owner = mContext.GetOwnerObject();
    if (owner == nullptr)
        return path;
    // The separator is part of the prefix so that only whole path segments match. With owner
    // "A|B", "A|B|C" shortens to "C", but "A|BC|D" keeps its full path, as does the owner itself.
    const std::string ownerPath = owner->GetFullPath() + "|";
    if (path.compare(0, ownerPath.size(), ownerPath) == 0)
        return path.substr(ownerPath.size());
    return path;
}

bool ModulationTargetParameterDescriptor::IsAssociatedLeafObject(const ParameterValue& value) const
{
    ServerObject* object = FindObject(value);
    return object != nullptr && AcceptsModulations(*object);
}

} // namespace Quorvane
