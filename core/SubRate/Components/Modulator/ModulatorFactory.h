#pragma once

#include "SubRate/Components/Modulator/ModulatorBase.h"
#include "SubRate/Components/Modulator/ModulatorType.h"

namespace Quorvane {

class ModulationContext;

// Makes the model of one modulator type on the heap: its selectors resolve
// in `context`, it steps every `stepInterval` blocks, and `voice` is set for
// voice slots. Null when the maker cannot build one.
using ModulatorModelMaker = ModulatorBase* (*)(ModulationContext* context, int stepInterval, bool voice);

// Installs the maker of `type` (1 .. 9; null removes it). Off always makes
// ModulatorOff and Modulation Processor makes ModulationProcessor unless
// another maker is installed for it. Control side, at start-up.
void RegisterModulatorModel(int type, ModulatorModelMaker maker);

// The model for `type`: its maker's, or ModulatorOff for type 0, for a type
// without a maker and for any unknown type. Never null.
ModulatorBase* CreateModulatorModel(int type, ModulationContext* context, int stepInterval, bool voice);

} // namespace Quorvane
