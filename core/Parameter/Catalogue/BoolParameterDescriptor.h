#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

// An on/off switch: type TOGGLE, 0..1, stored as the int. Shows "Off" and
// "On" (another int shows ""); typed text is read as a number, so "On" reads
// as 0.
class BoolParameterDescriptor : public BasicParameterDescriptor {
public:
    BoolParameterDescriptor(const char* name, bool modulatable)
        : BasicParameterDescriptor(name, 0, 1, nullptr, TOGGLE, nullptr, modulatable)
    {
    }

    // Not clipped first.
    std::string ConvertValueToText(const ParameterValue& value) const override
    {
        if (value.GetType() != ParameterValue::INT)
            return "Off";
        const int v = value.GetAsInt();
        return v == 0 ? "Off" : v == 1 ? "On" : "";
    }
    int GetMaxTextLength() const override { return 3; }
};

} // namespace Quorvane
