/*
 * Piecewise linear depth mappings; the tests are strict, so a breakpoint belongs to the segment
 * above it.
 */
#include "SubRate/Components/EQ/DepthCurves.h"

namespace Quorvane {

float PhaserDepthCurve(float x)
{
    if (x < 40.0f) {
        return x * 0.0035714286f;
    }
    if (x < 80.0f) {
        return (x - 20.0f) / 140.0f;
    }
    return (x - 65.0f) / 35.0f;
}

float ChorusDepthCurve(float x)
{
    if (x < 40.0f) {
        return x * 2.5714288f;
    }
    if (x < 80.0f) {
        return (36.0f * x - 721.0f) * 0.14285715f;
    }
    if (x < 101.0f) {
        return (144.0f * x - 9359.0f) * 0.14285715f;
    }
    // Reached from 101 up: 101 gives 799.2, while the segment before approaches 740.7.
    return (792.0f * x - 72000.0f) * 0.1f;
}

} // namespace Quorvane
