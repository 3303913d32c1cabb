#pragma once

#include "Parameter/ModulatableIntParameterBase.h"

namespace Quorvane {

// An integer parameter in its descriptor's stored units. A value that is not
// an int is applied as 0.
class IntParameter : public ModulatableIntParameterBase {
public:
    using ModulatableIntParameterBase::ModulatableIntParameterBase;

    void ApplyValue(const ParameterValue& value) override;
};

} // namespace Quorvane
