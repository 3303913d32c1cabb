#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

// The read-only meter of how much of a delay effect's line is in use: 0 to
// the unit's delay-line capacity in samples, with the plain integer text and
// the generic storage. Every delay unit builds its own, named
// "Delay Line Usage Meter".
class DelayLineUsageMeterParameterDescriptor : public BasicParameterDescriptor {
public:
    explicit DelayLineUsageMeterParameterDescriptor(int capacitySamples)
        : BasicParameterDescriptor("Delay Line Usage Meter", 0, capacitySamples, nullptr, NUMERIC_INT, nullptr, false)
    {
    }
};

} // namespace Quorvane
