#pragma once

// The integer parameter value the component tests set and compare with.

#include <cstdint>

#include "Storage/ParameterValue.h"

namespace Quorvane::Testing {

inline ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

} // namespace Quorvane::Testing
