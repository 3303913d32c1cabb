#pragma once

#include <cstdint>

#include "Parameter/ParameterBase.h"
#include "Storage/Object.h"

namespace Quorvane::StepParameters {

// Helpers the lanes and steps share to build and reset their parameters.

inline ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The catalogue keeps its descriptors const; parameters take them mutable.
template <class Descriptor>
Descriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// Deletes every modulation of `parameter` (no undo record).
inline void RemoveModulations(ParameterBase& parameter)
{
    const int count = parameter.GetNumChildren();
    if (count > 0)
        parameter.DeleteChildObject(0, count, Object::DIRECT);
}

} // namespace Quorvane::StepParameters
