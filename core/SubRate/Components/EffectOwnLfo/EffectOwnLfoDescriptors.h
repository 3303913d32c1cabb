#pragma once

#include "Parameter/Catalogue/EffectParameterDescriptors.h"

namespace Quorvane {

// The effect-own LFO descriptors of the program's shared effect parameter
// descriptors (built by the ordered builder of the effect descriptors).
// Throws std::logic_error when those are not built yet.
const EffectOwnLfoDescriptors& GetEffectOwnLfoDescriptors();

} // namespace Quorvane
