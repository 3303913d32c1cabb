#pragma once

#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The Decimator's descriptors, in the order the unit builds them.
struct DecimatorDescriptors {
    DecimatorDescriptors();

    // 1000 .. 48000 Hz.
    LinearFrequencyParameterDescriptor<1> samplingFrequency;
    // 4 .. 24 bits, stored as a float.
    ScaledValueParameterDescriptor<1> bit;
};

const DecimatorDescriptors& GetDecimatorDescriptors();

} // namespace Quorvane
