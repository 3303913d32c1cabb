#pragma once

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// The LFO's bipolar shape and offset amounts in whole percent; the own
// decimal text of scale 1 ("+" before positive values when the range goes
// below zero), stored as a float.
class LfoParamDesc : public ScaledValueParameterDescriptor<1> {
public:
    using ScaledValueParameterDescriptor<1>::ScaledValueParameterDescriptor;
};

} // namespace Quorvane
