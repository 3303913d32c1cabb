#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Modulation/MacroModulationSource.h"

namespace Quorvane::Testing {

// A macro whose value the test sets: a source of a kind the modulation sum
// reads directly, which no step generator pass moves.
class SettableMacroSource : public MacroModulationSource {
public:
    Float4 UpdateValue(const ModulationSourceData&) override { return Float4(GetCurrentValue()); }
    void Set(float value) { StoreValue(value); }
};

} // namespace Quorvane::Testing
