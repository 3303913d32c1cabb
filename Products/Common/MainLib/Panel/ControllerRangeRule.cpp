/*
 * Turns the ends and rest point of an analog controller into break points and slopes, then maps
 * raw readings through them to 0 .. 1 and back. Derive computes the points for both IsValid and
 * SetRange, so what is checked is what gets stored. Apply checks first, because SetRange divides
 * by the distances between the points without testing them.
 */
#include "Products/Common/MainLib/Panel/ControllerRangeRule.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::CommonPanel {

namespace {

struct BreakPoints {
    float lowEdge;
    float centreLow;
    float centreHigh;
    float highEdge;
};

BreakPoints Derive(const ControllerRangeRule& rule, float minimum, float centre, float maximum)
{
    const float span = maximum - minimum;
    const float middle = rule.hasCentre ? centre : (minimum + maximum) / 2.0f;
    const float half = span * rule.centreDeadZone / 2.0f;
    return {minimum + span * rule.endDeadZone, middle - half, middle + half, maximum - span * rule.endDeadZone};
}

} // namespace

void ControllerRangeRule::SetRange(PanelControllerRange& range, float minimum, float centre, float maximum) const
{
    const BreakPoints points = Derive(*this, minimum, centre, maximum);
    range.minimum = minimum;
    range.maximum = maximum;
    range.centre = hasCentre ? centre : (minimum + maximum) / 2.0f;
    range.lowEdge = points.lowEdge;
    range.centreLow = points.centreLow;
    range.centreHigh = points.centreHigh;
    range.highEdge = points.highEdge;
    range.lowScale = 0.5f / (points.centreLow - points.lowEdge);
    range.highScale = 0.5f / (points.highEdge - points.centreHigh);
}

void ControllerRangeRule::SetFallback(PanelControllerRange& range) const
{
    SetRange(range, fallbackMinimum, fallbackCentre, fallbackMaximum);
}

bool ControllerRangeRule::IsValid(float minimum, float centre, float maximum) const
{
    // With no centre band both halves meet, so the span between the edges is compared once. Equal
    // ends give a span of 0, which fails any positive minimum.
    const BreakPoints points = Derive(*this, minimum, centre, maximum);
    // Written so that NaN fails every comparison.
    if (points.centreLow == points.centreHigh)
        return points.highEdge - points.lowEdge >= minimumSpan;
    return points.centreLow - points.lowEdge >= minimumSpan && points.highEdge - points.centreHigh >= minimumSpan;
}

bool ControllerRangeRule::Apply(PanelControllerRange& range, float minimum, float centre, float maximum) const
{
    if (!IsValid(minimum, centre, maximum)) {
        SetFallback(range);
        return false;
    }
    SetRange(range, minimum, centre, maximum);
    return true;
}

float ControllerRangeRule::Transform(const PanelControllerRange& range, float raw)
{
    // Negated so that NaN also yields 0. Example: ends 0 and 1, end dead zone 0.02, no band: the
    // low edge is 0.02, the centre 0.5 and the slope 0.5 / 0.48, so raw 0.26 gives 0.25.
    if (!(raw > range.lowEdge))
        return 0.0f;
    if (raw < range.centreLow)
        return (raw - range.lowEdge) * range.lowScale;
    if (raw <= range.centreHigh)
        return 0.5f;
    if (raw < range.highEdge)
        return 0.5f + (raw - range.centreHigh) * range.highScale;
    return 1.0f;
}

float ControllerRangeRule::Untransform(const PanelControllerRange& range, float value)
{
    if (value < 0.5f)
        return range.lowEdge + std::max(value / range.lowScale, 0.0f);
    if (value > 0.5f)
        return range.centreHigh + std::min((value - 0.5f) / range.highScale, 1.0f);
    // Every reading inside the band maps to 0.5, so the way back picks the band's middle.
    return (range.centreLow + range.centreHigh) / 2.0f;
}

} // namespace Quorvane::CommonPanel
