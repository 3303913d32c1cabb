/*
 * Builds the release descriptor and gives its control a piecewise linear taper, so that short
 * times get a large share of the travel.
 */
#include "Modules/Effects/MasteringLimiter/ReleaseTimeMSecParameterDescriptor.h"

#include <cstdint>

namespace Quorvane {

namespace {

struct TaperPoint {
    std::int32_t value;
    float position;
};

// Values are twentieths of a millisecond: 200 is 10 ms at 0.4 of the travel, 2000 is 100 ms at
// 0.7.
constexpr TaperPoint kReleasePoints[] = {{13, 0.0f}, {200, 0.4f}, {2000, 0.7f}, {20000, 1.0f}};

} // namespace

ReleaseTimeMSecParameterDescriptor::ReleaseTimeMSecParameterDescriptor(const char* name, bool modulatable,
                                                                       float minimumMs, float maximumMs)
    : ScaledValueParameterDescriptor<20>(name, nullptr, modulatable, minimumMs, maximumMs)
{
    for (const TaperPoint& point : kReleasePoints)
        mTaper.AddBreakpoint(ParameterValue(point.value), point.position, 0.0f);
}

} // namespace Quorvane
