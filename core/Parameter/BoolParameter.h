#pragma once

#include "Parameter/ModulatableIntParameterBase.h"

namespace Quorvane {

// An on/off parameter held as the int 0 or 1: any non-zero int is applied as
// 1, a value that is not an int as 0.
class BoolParameter : public ModulatableIntParameterBase {
public:
    using ModulatableIntParameterBase::ModulatableIntParameterBase;

    void ApplyValue(const ParameterValue& value) override;

    bool IsOn() const { return GetIntValue() != 0; }
};

} // namespace Quorvane
