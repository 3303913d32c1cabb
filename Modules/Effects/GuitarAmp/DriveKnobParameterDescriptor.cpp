/*
 * Fills the drive knob's control taper with six value and position pairs in rising order, from
 * which positions in between are interpolated. A stored 145 lies halfway between 40 and 250 and so
 * sits at 0.35.
 */
#include "Modules/Effects/GuitarAmp/DriveKnobParameterDescriptor.h"

#include <cstdint>

namespace Quorvane {

namespace {

struct KnobPoint {
    std::int32_t value;
    float position;
};

constexpr KnobPoint kDrivePoints[] = {{0, 0.0f}, {40, 0.2f}, {250, 0.5f}, {500, 0.707f}, {810, 0.9f}, {1000, 1.0f}};

} // namespace

DriveKnobParameterDescriptor::DriveKnobParameterDescriptor(const char* name, bool modulatable)
    : ScaledValueParameterDescriptor<10>(name, nullptr, modulatable, 0.0f, 100.0f)
{
    for (const KnobPoint& point : kDrivePoints)
        mTaper.AddBreakpoint(ParameterValue(point.value), point.position, 0.0f);
}

} // namespace Quorvane
