#pragma once

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The values of the number generator.
struct NumberGeneratorDescriptors {
    // Hundredths, -10000..10000 (-100.00 to +100.00).
    ScaledValueParameterDescriptor<100> value{"NumberGenerator Value", nullptr, true, -100.0f, 100.0f};
};

const NumberGeneratorDescriptors& GetNumberGeneratorDescriptors();

} // namespace Quorvane
