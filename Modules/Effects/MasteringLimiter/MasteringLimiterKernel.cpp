/*
 * Computes the limiter's smoothing window and lays its weights out in the lane order the processor
 * multiplies them in.
 */
#include "Modules/Effects/MasteringLimiter/MasteringLimiterKernel.h"

#include <cmath>
#include <cstddef>

namespace Quorvane {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

float Weight(int n)
{
    return static_cast<float>(MasteringLimiterKernelWeight(n));
}

} // namespace

double MasteringLimiterKernelWeight(int n)
{
    // The zeros are needed: the table below asks for n from -2 (i = 0) up to 68 (i = 64).
    if (n < 1 || n > 65)
        return 0.0;
    return (1.0 - std::cos(kTwoPi * static_cast<double>(n) / 66.0)) / 66.0;
}

MasteringLimiterKernel::MasteringLimiterKernel() : records{}
{
    for (int i = 0; i <= 64; i += 4) {
        MasteringLimiterKernelRecord& record = records[static_cast<std::size_t>((64 - i) / 4)];
        // Each lane is one output frame and meets every n from 1 to 65 once over all records. The
        // order must match the processor's kLaneFrames.
        const float taps[4][4] = {
            {Weight(i + 1), Weight(i + 1), Weight(i + 1), Weight(i + 1)},
            {Weight(i + 4), Weight(i), Weight(i), Weight(i)},
            {Weight(i + 3), Weight(i + 3), Weight(i - 1), Weight(i - 1)},
            {Weight(i + 2), Weight(i + 2), Weight(i + 2), Weight(i - 2)},
        };
        for (int v = 0; v < 4; ++v) {
            for (int lane = 0; lane < 4; ++lane)
                record.vectors[v][lane] = taps[v][lane];
        }
    }
}

} // namespace Quorvane
