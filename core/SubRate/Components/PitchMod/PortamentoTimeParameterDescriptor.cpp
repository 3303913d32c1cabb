/*
 * Sets up a portamento time of up to 50 seconds, counted in blocks, with a taper that gives short
 * times most of the control's travel.
 */
#include "SubRate/Components/PitchMod/PortamentoTimeParameterDescriptor.h"

#include <cmath>

namespace Quorvane {

namespace {

constexpr float kMaximumSeconds = 50.0f;

// Keeps a zero or negative value out of StepsPerSecond.
int BlocksPerStepOrOne(int blocksPerStep)
{
    return blocksPerStep < 1 ? 1 : blocksPerStep;
}

} // namespace

PortamentoTimeParameterDescriptor::ControlTaper::ControlTaper(float blocksPerSecond, int maximum)
{
    const auto point = [this](float position, double blocks) {
        AddBreakpoint(ParameterValue(static_cast<std::int32_t>(blocks)), position, 0.0f);
    };
    const double b = blocksPerSecond;
    // At 800 blocks per second the inner points are 100, 400, 800 and 4000 blocks, so 85% of the
    // travel covers the first second.
    point(0.0f, 0.0);
    point(0.25f, b / 8.0);
    point(0.6f, b / 2.0);
    point(0.85f, b);
    point(0.95f, 5.0 * b);
    point(1.0f, maximum);
}

// The taper needs mBlocksPerSecond, and members initialise in declaration order, so that field
// must be declared before mTaper.
PortamentoTimeParameterDescriptor::PortamentoTimeParameterDescriptor(int blocksPerStep)
    : SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor(
          "Portamento Time", true, 0.0f, kMaximumSeconds, 0.0f, kMaximumSeconds, 0.0f,
          StepsPerSecond(BlocksPerStepOrOne(blocksPerStep))),
      mBlocksPerSecond(StepsPerSecond(BlocksPerStepOrOne(blocksPerStep))),
      mTaper(mBlocksPerSecond, GetMaximumInt())
{
}

std::string PortamentoTimeParameterDescriptor::GetUnitText() const
{
    return IsConstantTime() ? "secs" : "secs/octave";
}

int PortamentoTimeParameterDescriptor::GetDefaultBlocks() const
{
    return static_cast<int>(std::rint(0.5 * static_cast<double>(mBlocksPerSecond)));
}

} // namespace Quorvane
