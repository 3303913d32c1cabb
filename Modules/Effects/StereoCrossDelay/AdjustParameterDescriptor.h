#pragma once

#include <string>

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// A tempo adjustment in hundredths of a percent, shown with two decimals
// and "+" before positive values when the range goes below zero, stored as
// the float percentage; unit "%".
class AdjustParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    // The range in percent.
    AdjustParameterDescriptor(const char* name, bool modulatable, float minimumPercent, float maximumPercent)
        : ScaledValueParameterDescriptor<100>(name, nullptr, modulatable, minimumPercent, maximumPercent)
    {
    }

    std::string GetUnitText() const override { return "%"; }
};

} // namespace Quorvane
