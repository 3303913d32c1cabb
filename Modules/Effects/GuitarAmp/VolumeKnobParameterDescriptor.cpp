/*
 * Fills the volume knob's control taper with its six breakpoints at construction.
 */
#include "Modules/Effects/GuitarAmp/VolumeKnobParameterDescriptor.h"

#include <cstdint>

namespace Quorvane {

namespace {

struct KnobPoint {
    std::int32_t value;
    float position;
};

constexpr KnobPoint kVolumePoints[] = {{-850, 0.0f},  {-700, 0.01f}, {-400, 0.05f},
                                       {-200, 0.15f}, {-120, 0.25f}, {120, 1.0f}};

} // namespace

VolumeKnobParameterDescriptor::VolumeKnobParameterDescriptor(const char* name, bool modulatable)
    : MinusInfinityGainDecibelParameterDescriptor(name, modulatable, 12.0f)
{
    // Points are added in ascending order of value and position. Halfway between -400 and -200,
    // the value -300 sits at position 0.10.
    for (const KnobPoint& point : kVolumePoints)
        mKnobTaper.AddBreakpoint(ParameterValue(point.value), point.position, 0.0f);
}

} // namespace Quorvane
