#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

// A note velocity as a plain decimal integer.
class VelocityParameterDescriptor : public BasicParameterDescriptor {
public:
    VelocityParameterDescriptor(const char* name, int minimum, int maximum, bool modulatable,
                                const ParameterTextConverter* text)
        : BasicParameterDescriptor(name, minimum, maximum, text, NUMERIC_INT, nullptr, modulatable)
    {
    }
};

} // namespace Quorvane
