#pragma once

#include "Parameter/IntParameter.h"

namespace Quorvane {

// A pedal-style setting (the wahs' "Manual", on the "Expression"
// descriptor): an integer parameter whose per-block value combines the knob
// with its modulations by the law its owner's "Expression Modulation Mode"
// parameter selects. The owner keeps the Overwrite law's state, one per
// parameter, and clears it when its effect starts (OnCostCommitted).
class ExpressionParameter : public IntParameter {
public:
    // The positions of "Expression Modulation Mode" (stored 0, 2, 1).
    enum Mode : int { kAdd = 0, kMultiply = 1, kOverwrite = 2 };
    using State = LatestChangeState;

    using IntParameter::IntParameter;

    // The expression value (0..1) of lane 0 of `voices`:
    // Add: the clamped modulated value (knob + modulation sum; the knob
    // alone without a vector); the state is cleared.
    // Multiply: with m the modulation sum, 0 below 0, knob × m up to 1 and
    // the knob above 1, clamped; without modulations m is 0, so the result
    // is 0; the state is cleared.
    // Overwrite (and any other mode): whichever moved last, the knob or the
    // clamped modulation, while a modulation's source is available; the knob
    // otherwise.
    // Sub-rate side: no lock, no allocation.
    float GetExpressionValue(const ModulationSourceData* voices, int mode, State& state) const;
};

} // namespace Quorvane
