#pragma once

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// A key-tracking slope in hundredths of a curve unit per semitone. The ends
// of the range stand for infinite slopes and show as "-Inf" and "+Inf"; every
// other value shows with two decimals and "+" before positive values. Typed
// "-Inf" and "+Inf" (any case, surrounding white space ignored) select the
// ends; other text is read as a decimal number. Stored as a float; not
// modulatable.
class KeyTrackSlopeParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    // `minimum` and `maximum` in displayed units.
    KeyTrackSlopeParameterDescriptor(const char* name, float minimum, float maximum)
        : ScaledValueParameterDescriptor<100>(name, nullptr, false, minimum, maximum)
    {
    }

    std::string ConvertValueToText(const ParameterValue& value) const override;
    ParameterValue ConvertTextToValue(const std::string& text) const override;
};

} // namespace Quorvane
