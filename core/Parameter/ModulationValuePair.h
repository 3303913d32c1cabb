#pragma once

#include "Engine/Context/Float4.h"

namespace Quorvane {

// Two four-lane vectors that a source or modulation hands out together: the
// value and a second vector that only modulator outputs fill (their
// companion vector, read by pitch, amplifier and filter targets); zeros
// otherwise.
struct ModulationValuePair {
    Float4 value;
    Float4 second;
};

} // namespace Quorvane
