#pragma once

#include "SubRate/Modulation/AssignableMacroParameterModulation.h"

namespace Quorvane {

// One of a performance's 12 assignable macros (source ids 256 to 267).
class PerformanceAssignableMacroParameterModulation : public AssignableMacroParameterModulation {
public:
    using AssignableMacroParameterModulation::AssignableMacroParameterModulation;

    const char* GetNamePrefix() const override { return "Performance Assignable"; }
};

} // namespace Quorvane
