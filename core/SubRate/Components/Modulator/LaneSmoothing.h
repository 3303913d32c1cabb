#pragma once

#include "Engine/Context/Float4.h"

namespace Quorvane {

// Four-lane one-pole smoothing held in double precision, so that long
// smoothing times (coefficients near 0) still reach their target.
// Audio side: no allocation.
struct alignas(16) SmoothLanesState {
    double value[4] = {0.0, 0.0, 0.0, 0.0};
};

// state := input (as double) in the lanes of `laneMask` (all ones or zeros
// per lane); other lanes keep their state.
void SetSmoothLanes(SmoothLanesState& state, Float4 input, Float4 laneMask);

// Per lane: state := state + k x (input - state) in double precision, with k
// the lane of `coefficients`; returns the new state in single precision.
Float4 SmoothStepLanes(SmoothLanesState& state, Float4 coefficients, Float4 input);

} // namespace Quorvane
