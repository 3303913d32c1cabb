#pragma once

#include <cstdint>

namespace Quorvane {

// The two wet/dry balance laws of the effects: x is the balance as a fraction
// (-1..1; outside that range the ends apply), a negative x inverting the wet
// gain.
struct WetDryGains {
    float wet = 0.0f;
    float dry = 1.0f;
};

// Piecewise: 0 gives dry 1, ±0.5 gives wet ±0.75 and dry 0.75, ±1 wet ±1 and
// dry 0, so the middle of the range keeps the loudness up.
WetDryGains ComputeCurvedWetDryGains(float x);
// wet = x, dry = 1 - |x|.
WetDryGains ComputeLinearWetDryGains(float x);

// x × 2^31 rounded toward zero and saturated: 1.0 gives 0x7fffffff, -1.0
// gives -0x80000000; NaN gives 0.
std::int32_t ConvertToSaturatedQ31(float x);

} // namespace Quorvane
