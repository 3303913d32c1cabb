#include "SubRate/Components/Filter/FilterKeyTrackIntensityParameterDescriptor.h"

#include "SubRate/Components/Filter/FilterFrequencyParameterDescriptor.h"

namespace Quorvane {

namespace {

struct SymmetricPoint {
    std::int32_t value;
    float spread;
};

// Intensities in hundredths of a semitone per key-track unit; the spread is
// the distance in control position between the pair's two points.
constexpr SymmetricPoint kInnerPoints[] = {
    {6000, 0.6f},
    {4000, 0.4f},
    {3000, 0.3f},
    {2000, 0.2f},
};
constexpr float kInnerDetent = 0.02f;

} // namespace

FilterKeyTrackIntensityParameterDescriptor::ControlTaper::ControlTaper(
    const ModulationIntensityParameterDescriptor& intensity)
{
    for (const SymmetricPoint& point : kInnerPoints)
        AddSymmetricBreakpoints(point.value, point.spread, kInnerDetent);
    AddSymmetricBreakpoints(intensity.GetMaximumInt(), 1.0f, 0.0f);
}

FilterKeyTrackIntensityParameterDescriptor::FilterKeyTrackIntensityParameterDescriptor(
    FilterFrequencyParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, 0), mTaper(*this)
{
}

} // namespace Quorvane
