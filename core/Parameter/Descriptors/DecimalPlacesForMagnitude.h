#pragma once

namespace Quorvane {

// Decimal places (0 to 9) needed to show a quantity of magnitude |x|: 0 for
// |x| ≥ 1, 1 for ≥ 0.1, 2 for ≥ 0.01, and so on to 8 for ≥ 1e-8; 9 below
// that, 0 and NaN included. The thresholds are single-precision constants.
int GetDecimalPlacesForMagnitude(float x);

} // namespace Quorvane
