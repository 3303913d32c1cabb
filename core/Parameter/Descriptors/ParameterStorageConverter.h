#pragma once

#include "Storage/ParameterValue.h"

namespace Quorvane {

// Turns a value in stored units into the value written into a stored
// message, and back. Converters are stateless after construction and shared
// between descriptors, which do not own them; they are used from any thread
// without locks.
//
// The descriptor clips before ConvertValueToStorage and after
// ConvertValueFromStorage. A stored value of the wrong kind converts to a
// fixed fallback; a converter never throws for bad input.
class ParameterStorageConverter {
public:
    virtual ~ParameterStorageConverter() = default;

    virtual ParameterValue ConvertValueToStorage(const ParameterValue& value) const = 0;
    virtual ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const = 0;
};

// The integer of an INT value, 0 for every other kind.
inline int GetIntOrZero(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

} // namespace Quorvane
