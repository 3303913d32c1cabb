/*
 * Counts the thresholds above |x|, largest first: 0.05 misses 1 and 0.1, reaches 0.01 and gives 2.
 * NaN fails each comparison, so it ends at 9.
 */
#include "Parameter/Descriptors/DecimalPlacesForMagnitude.h"

#include <cmath>

namespace Quorvane {

int GetDecimalPlacesForMagnitude(float x)
{
    static constexpr float kThresholds[] = {1.0f, 0.1f, 0.01f, 0.001f, 0.0001f,
                                            0.00001f, 0.000001f, 0.0000001f, 0.00000001f};
    const float magnitude = std::fabs(x);
    int places = 0;
    for (float threshold : kThresholds) {
        if (magnitude >= threshold)
            return places;
        ++places;
    }
    return places;
}

} // namespace Quorvane
