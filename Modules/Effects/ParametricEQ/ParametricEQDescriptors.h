#pragma once

#include "Modules/Effects/ParametricEQ/BandTypeParameterDescriptor.h"

namespace Quorvane {

// The Parametric EQ's descriptors: the types of its low and high bands,
// both named "Parametric EQ Shelving Type".
struct ParametricEQDescriptors {
    ParametricEQDescriptors();

    // "Peaking", "Low Shelving", "Low Cut".
    BandTypeParameterDescriptor lowBandType;
    // "Peaking", "High Shelving", "High Cut".
    BandTypeParameterDescriptor highBandType;
};

const ParametricEQDescriptors& GetParametricEQDescriptors();

} // namespace Quorvane
