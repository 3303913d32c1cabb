#pragma once

#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// An expression-controlled setting (the wahs' "Manual"), a whole number shown
// plainly and stored as a float; exactly its base.
class ExpressionParameterDescriptor : public ScaledValueParameterDescriptor<1> {
public:
    using ScaledValueParameterDescriptor<1>::ScaledValueParameterDescriptor;
};

} // namespace Quorvane
