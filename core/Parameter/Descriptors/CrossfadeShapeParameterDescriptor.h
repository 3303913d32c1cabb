#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

// A bipolar crossfade shape from −100 to 100 whose ends and centre have
// names: −100 "Log", 0 "Linear", 100 "Exp"; other values are signed integers
// ("+5", "-5"). Stored as the value itself; not modulatable.
class CrossfadeShapeParameterDescriptor : public BasicParameterDescriptor {
public:
    explicit CrossfadeShapeParameterDescriptor(const char* name);

    // "Log" anywhere in the text gives −100, else "Linear" 0, else "Exp"
    // 100, else the text read as a decimal number to the nearest int (ties
    // to even), not clipped; 0 when it does not read.
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    // A value that is not an int shows as "Linear".
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

} // namespace Quorvane
