#pragma once

// The computed response of first-order all-pass stages, against which the
// phasers' measured responses are checked.

#include <cmath>
#include <complex>

#include "TestSupport/EffectHarness/EffectTestSignals.h"

namespace Quorvane::Testing {

using Complex = std::complex<double>;

// z^-1 at `hz`.
inline Complex UnitDelay(double hz)
{
    return std::polar(1.0, -2.0 * M_PI * hz / kEffectSampleRate);
}

// The first-order all-pass y[n] = k x[n] + x[n-1] - k y[n-1] at `hz`:
// (k + z^-1) / (1 + k z^-1).
inline Complex AllPass(double k, double hz)
{
    const Complex d = UnitDelay(hz);
    return (k + d) / (1.0 + k * d);
}

} // namespace Quorvane::Testing
