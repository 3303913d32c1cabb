#pragma once

#include "Parameter/Descriptors/CrossfadeShapeParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"

namespace Quorvane {

// The shared crossfade shape and the shared percentages. Each percentage
// exists twice under one name: the first of a pair can be modulated, the
// second ("...NonMod") cannot.
struct PercentDescriptors {
    PercentDescriptors();

    CrossfadeShapeParameterDescriptor crossfadeShape;
    PercentParameterDescriptor percentSigned;
    PercentParameterDescriptor percentUnsigned;
    PercentParameterDescriptor percentSignedNonMod;
    PercentParameterDescriptor percentUnsignedNonMod;
    PercentTenthsParameterDescriptor percentTenthsSigned;
    PercentTenthsParameterDescriptor percentTenthsUnsigned;
    PercentTenthsParameterDescriptor percentTenthsSignedNonMod;
    PercentTenthsParameterDescriptor percentTenthsUnsignedNonMod;
    PercentHundredthsParameterDescriptor percentHundredthsSigned;
    PercentHundredthsParameterDescriptor percentHundredthsUnsigned;
    PercentHundredthsParameterDescriptor percentHundredthsSignedNonMod;
    PercentHundredthsParameterDescriptor percentHundredthsUnsignedNonMod;
};

const PercentDescriptors& GetPercentDescriptors();

} // namespace Quorvane
