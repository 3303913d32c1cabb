#pragma once

#include "Parameter/IntParameter.h"

namespace Quorvane {

class ModulationContext;

// An integer parameter that per-voice sources never modulate: its
// modulation context is the first context of its ancestors (nearest first)
// that is not a voice context, so its modulations resolve in the enclosing
// patch or program context; when every ancestor answers a voice context,
// the first of those contexts' fallbacks that is not one. Null when there is
// none. A voice model reads such a parameter from lane 0.
class IntParameterExcludingVoiceModulation : public IntParameter {
public:
    using IntParameter::IntParameter;

    ModulationContext* GetModulationContext() override;
};

} // namespace Quorvane
