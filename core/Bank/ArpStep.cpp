#include "Bank/ArpStep.h"

namespace Quorvane {

namespace {

// Division and remainder rounding toward minus infinity, so that a position
// before the origin (-1 after a phrase reset) stays before it on any grid.
std::int32_t FloorDiv(std::int32_t a, std::int32_t b)
{
    const std::int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int32_t FloorMod(std::int32_t a, std::int32_t b)
{
    return a - FloorDiv(a, b) * b;
}

} // namespace

int ArpStep::Advance(std::int32_t ticks, bool move)
{
    if (!move)
        return kNotMoved;
    previousPosition = position;
    position += ticks;
    return position < nextStepTime ? 1 : 0;
}

void ArpStep::ResetPhrase()
{
    stepCount = 0;
    nextStepTime = 0;
    previousPosition = -1;
    position = -1;
}

void ArpStep::ChangeLength(std::int32_t length)
{
    if (length <= 0 || length == stepLength)
        return;
    position = FloorMod(previousPosition, length) + length * FloorDiv(position, length);
    stepCount = FloorDiv(position, length) + 1;
    nextStepTime = stepCount * length;
    stepLength = length;
}

std::int32_t ArpStep::StepTime(std::int32_t k, int swing) const
{
    std::int32_t time = k * stepLength;
    if ((k & 1) != 0)
        time += swing * (stepLength / 2) / 50;
    return time;
}

} // namespace Quorvane
