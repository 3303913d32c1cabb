#pragma once

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The part of a physics simulation frame that one update advances, in
// hundredths (0 to 100 shows 0.00 to 1.00), stored as a float; modulatable.
// A coarse step is a tenth of the range.
class FrameRateParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    explicit FrameRateParameterDescriptor(const char* name)
        : ScaledValueParameterDescriptor<100>(name, nullptr, true, 0.0f, 1.0f)
    {
    }

    int GetCoarseStepSize() const override { return 10; }
};

} // namespace Quorvane
