#pragma once

#include "Parameter/Descriptors/ServerParameterDescriptor.h"

namespace Quorvane {

class ModulationContext;
class ServerObject;

// The descriptor of a modulation matrix row's target: values are object ids
// (INT64; default null). Valid: the null value, or an object that the
// calling thread's engine context's object directory knows (looked up under
// the directory's mutex), that accepts modulations and whose modulation
// context chain reaches this descriptor's context. Text: the target's path
// relative to the context's owner object. Control side.
class ModulationTargetParameterDescriptor final : public ServerParameterDescriptor {
public:
    // `name` is not copied.
    ModulationTargetParameterDescriptor(ModulationContext& context, const char* name);

    ModulationContext& GetContext() const { return mContext; }

    ParameterType GetType() const override { return OBJECT_SELECTOR; }
    bool IsValidValue(const ParameterValue& value) const override;
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
    int GetMaxTextLength() const override { return 256; }
    // Whether the object with this id accepts modulations.
    bool IsAssociatedLeafObject(const ParameterValue& value) const override;

    // The object with the id of `value`, or null.
    static ServerObject* FindObject(const ParameterValue& value);
    // Whether `object` takes modulations (its descriptor can modulate).
    static bool AcceptsModulations(ServerObject& object);

private:
    ModulationContext& mContext;
};

} // namespace Quorvane
