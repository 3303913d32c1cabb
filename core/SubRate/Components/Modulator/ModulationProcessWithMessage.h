#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/ParameterValue.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/ModulationProcessBase.h"

namespace Quorvane {

// A process stored as its own message `Msg` (storage type: the message's
// simple name): WriteToMessage and ReadFromMessage fill and read it; the
// buffer and stream operations of TypedStorableObjectBase use them.
template <class Msg>
class ModulationProcessWithMessage : public TypedStorableObjectBase<Msg, ModulationProcessBase> {
public:
    explicit ModulationProcessWithMessage(const char* name)
        : TypedStorableObjectBase<Msg, ModulationProcessBase>(name)
    {
    }

    virtual void WriteToMessage(Msg& message) = 0;
    // Absent fields read as 0 (change type DIRECT).
    virtual void ReadFromMessage(const Msg& message) = 0;

    void Store(Msg& message) const override { const_cast<ModulationProcessWithMessage*>(this)->WriteToMessage(message); }
    void Recall(const Msg& message) override { ReadFromMessage(message); }
};

// A parameter's value as a fraction: hundredths of a percent / 10000.
inline float PercentHundredthsFraction(const ModulatableIntParameterBase& parameter)
{
    return static_cast<float>(parameter.GetIntValue()) * (1.0f / 10000.0f);
}

// A plain stored field into a parameter through its descriptor's storage
// conversion (clipped, DIRECT).
inline void SetFromStoredFloat(Object& parameter, float stored)
{
    parameter.SetValueFromStorage(ParameterValue(stored));
}
inline void SetFromStoredInt(Object& parameter, int stored)
{
    parameter.SetValueFromStorage(ParameterValue(std::int32_t{stored}));
}
inline float GetStoredFloat(Object& parameter)
{
    return parameter.GetValueForStorage().GetAsFloat();
}

} // namespace Quorvane
