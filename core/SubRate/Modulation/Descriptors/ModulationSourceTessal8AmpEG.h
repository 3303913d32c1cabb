#pragma once

#include "SubRate/Modulation/Descriptors/ModulationSource.h"

namespace Quorvane {

// The modulation source "Amp EG" that the product's program patch hands out
// for the voice's amplitude envelope. It is not a descriptor and takes no
// descriptor id.
class ModulationSourceTessal8AmpEG final : public ModulationSource {
public:
    ModulationSourceTessal8AmpEG() : ModulationSource("Amp EG") {}
};

} // namespace Quorvane
