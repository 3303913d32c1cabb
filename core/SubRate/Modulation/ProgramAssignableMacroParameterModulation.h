#pragma once

#include "SubRate/Modulation/AssignableMacroParameterModulation.h"

namespace Quorvane {

// One of a program's 32 assignable macros (source ids 277 to 308).
class ProgramAssignableMacroParameterModulation : public AssignableMacroParameterModulation {
public:
    using AssignableMacroParameterModulation::AssignableMacroParameterModulation;

    const char* GetNamePrefix() const override { return "Program Assignable"; }
};

} // namespace Quorvane
