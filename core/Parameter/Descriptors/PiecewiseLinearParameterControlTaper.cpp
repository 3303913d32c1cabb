/*
 * Maps a control position to a parameter value and back along straight lines between break points.
 * AddBreakpoint keeps the points ordered by position, and both conversions search from the front
 * for the first point that reaches the target, then work between it and its left neighbour.
 * Reading a message goes through AddBreakpoint and SetQuantization, so loaded data is ordered and
 * filtered like data set in code.
 */
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Parameter/ControlTaper.pb.h"
#include "Parameter/Descriptors/ParameterStorageConverter.h"

namespace Quorvane {

namespace {

// NaN and out-of-range floats are caught before the cast, which is undefined for them. The limit
// is 2^31 because a float cannot hold 2147483647 exactly.
ParameterValue RoundToIntValue(float x)
{
    const float rounded = std::round(x);
    if (std::isnan(rounded))
        return ParameterValue(std::int32_t{0});
    if (rounded >= 2147483648.0f)
        return ParameterValue(std::int32_t{2147483647});
    if (rounded <= -2147483648.0f)
        return ParameterValue(std::int32_t{-2147483647 - 1});
    return ParameterValue(static_cast<std::int32_t>(rounded));
}

// Reports the stretch a position fell on, or nothing when the caller passes null. Equal values at
// both ends mark a flat stretch.
void SetSegment(TaperSegment* segment, const ParameterValue& lowerValue, float lowerPosition,
                const ParameterValue& upperValue, float upperPosition)
{
    if (segment == nullptr)
        return;
    segment->lowerValue = lowerValue;
    segment->lowerPosition = lowerPosition;
    segment->upperValue = upperValue;
    segment->upperPosition = upperPosition;
}

} // namespace

void PiecewiseLinearParameterControlTaper::AddBreakpoint(const ParameterValue& value, float position, float detent)
{
    auto it = std::find_if(mBreakPoints.begin(), mBreakPoints.end(),
                           [position](const BreakPoint& point) { return !(point.controlPosition < position); });
    mBreakPoints.insert(it, BreakPoint{position, value, detent});
}

void PiecewiseLinearParameterControlTaper::AddSymmetricBreakpoints(std::int32_t value, float spread, float detent)
{
    // Negated in 64 bits so that INT_MIN saturates instead of overflowing.
    const std::int64_t negated = std::min<std::int64_t>(-static_cast<std::int64_t>(value), INT32_MAX);
    AddBreakpoint(ParameterValue(static_cast<std::int32_t>(negated)), (1.0f - spread) * 0.5f, detent);
    AddBreakpoint(ParameterValue(value), (1.0f + spread) * 0.5f, detent);
}

void PiecewiseLinearParameterControlTaper::SetQuantization(const std::vector<std::int32_t>& steps)
{
    mQuantizationSteps.clear();
    for (std::int32_t step : steps) {
        if (step < 1)
            continue;
        // Finds the sorted place and skips a step already there: {8, 0, 2, 8} becomes {2, 8}, the
        // order GetQuantizationStep searches.
        auto it = std::lower_bound(mQuantizationSteps.begin(), mQuantizationSteps.end(), step);
        if (it == mQuantizationSteps.end() || *it != step)
            mQuantizationSteps.insert(it, step);
    }
}

int PiecewiseLinearParameterControlTaper::GetQuantizationStep(int width) const
{
    if (mQuantizationSteps.empty())
        return 1;
    // Takes the smallest step not below width, else the largest one: with {2, 8}, width 3 gives 8
    // and so does width 20.
    auto it = std::lower_bound(mQuantizationSteps.begin(), mQuantizationSteps.end(), width);
    return it == mQuantizationSteps.end() ? mQuantizationSteps.back() : *it;
}

void PiecewiseLinearParameterControlTaper::WriteToMessage(ZarnProtocolMessage::ControlTaper& message) const
{
    // Selects the piecewise-linear case even for a curve without points, so ReadFromMessage
    // recognises it. Points are appended to those the message already holds.
    ZarnProtocolMessage::PiecewiseLinearControlTaper* curve = message.mutable_piecewise_linear();
    for (const BreakPoint& point : mBreakPoints) {
        ZarnProtocolMessage::PiecewiseLinearControlTaper::BreakPoint* stored = curve->add_break_point();
        stored->set_control_position(point.controlPosition);
        point.value.ToMessage(*stored->mutable_value());
        stored->set_detent(point.detent);
    }
    for (std::int32_t step : mQuantizationSteps)
        message.add_quantization(step);
}

void PiecewiseLinearParameterControlTaper::ReadFromMessage(const ZarnProtocolMessage::ControlTaper& message)
{
    mBreakPoints.clear();
    if (message.taper_type_case() == ZarnProtocolMessage::ControlTaper::kPiecewiseLinear) {
        for (const auto& stored : message.piecewise_linear().break_point()) {
            ParameterValue value;
            value.FromMessage(stored.value());
            AddBreakpoint(value, stored.control_position(), stored.detent());
        }
    }
    SetQuantization(std::vector<std::int32_t>(message.quantization().begin(), message.quantization().end()));
}

ParameterValue PiecewiseLinearParameterControlTaper::ConvertControlPositionToValue(TaperSegment* segment,
                                                                                   float position,
                                                                                   float detentScale) const
{
    if (mBreakPoints.size() <= 1) {
        const ParameterValue zero(std::int32_t{0});
        SetSegment(segment, zero, 0.0f, zero, 0.0f);
        return zero;
    }
    const BreakPoint& first = mBreakPoints.front();
    const BreakPoint& last = mBreakPoints.back();
    if (position <= first.controlPosition) {
        SetSegment(segment, first.value, first.controlPosition, first.value, first.controlPosition);
        return first.value;
    }
    if (position > last.controlPosition) {
        SetSegment(segment, last.value, last.controlPosition, last.value, last.controlPosition);
        return last.value;
    }

    // The returns above leave position past the first point and no further than the last, so the
    // match has a left neighbour.
    auto upperIt = std::find_if(mBreakPoints.begin(), mBreakPoints.end(),
                                [position](const BreakPoint& point) { return point.controlPosition >= position; });
    const BreakPoint& upper = *upperIt;
    const BreakPoint& lower = *(upperIt - 1);

    // Inner edges of the two flat zones: high ends the lower zone, low begins the upper one.
    // Points at 0.25 and 0.75 with detent 0.1 and scale 1 give 0.3 and 0.7.
    float high = lower.controlPosition + lower.detent * detentScale * 0.5f;
    float low = upper.controlPosition - upper.detent * detentScale * 0.5f;
    if (high > low) {
        // The clamp keeps the meeting place between the points when one zone is much wider: at
        // scale 1, points at 0.4 (detent 1) and 0.6 (detent 0) give edges 0.9 and 0.6, whose mean
        // 0.75 becomes 0.6.
        const float meet = std::clamp((high + low) * 0.5f, lower.controlPosition, upper.controlPosition);
        high = meet;
        low = meet;
    }

    const float lowerNumber = static_cast<float>(GetIntOrZero(lower.value));
    const float upperNumber = static_cast<float>(GetIntOrZero(upper.value));
    // Must come before the two zone tests, which would otherwise give the meeting place to the
    // lower point.
    if (high == low && low == position) {
        const ParameterValue mean = RoundToIntValue((lowerNumber + upperNumber) * 0.5f);
        SetSegment(segment, mean, high, mean, high);
        return mean;
    }
    if (position <= high) {
        SetSegment(segment, lower.value, lower.controlPosition, lower.value, high);
        return lower.value;
    }
    if (position >= low) {
        SetSegment(segment, upper.value, low, upper.value, upper.controlPosition);
        return upper.value;
    }
    SetSegment(segment, lower.value, high, upper.value, low);
    // Touching zones have already returned, so low - high is not zero. With values -20 and 20 on
    // edges 0.3 and 0.7, position 0.4 gives -20 + 0.25 × 40 = -10.
    return RoundToIntValue(lowerNumber + (position - high) / (low - high) * (upperNumber - lowerNumber));
}

float PiecewiseLinearParameterControlTaper::ConvertValueToControlPosition(const ParameterValue& value) const
{
    if (mBreakPoints.empty())
        return 0.0f;
    const int v = GetIntOrZero(value);
    auto upperIt = std::find_if(mBreakPoints.begin(), mBreakPoints.end(),
                                [v](const BreakPoint& point) { return GetIntOrZero(point.value) >= v; });
    if (upperIt == mBreakPoints.end())
        return mBreakPoints.back().controlPosition;
    const BreakPoint& upper = *upperIt;
    if (upperIt == mBreakPoints.begin() || GetIntOrZero(upper.value) == v)
        return upper.controlPosition;
    const BreakPoint& lower = *(upperIt - 1);
    // Inverts the interpolation for a detent scale of 1: value -10 between -20 at 0.25 and 20 at
    // 0.75, both with detent 0.1, gives m = 0.25 and position 0.3 + 0.25 × 0.4 = 0.4.
    const float start = lower.controlPosition + lower.detent * 0.5f;
    const float end = upper.controlPosition - upper.detent * 0.5f;
    const float lowerNumber = static_cast<float>(GetIntOrZero(lower.value));
    const float m = (static_cast<float>(v) - lowerNumber) / (static_cast<float>(GetIntOrZero(upper.value)) - lowerNumber);
    return start + m * (end - start);
}

} // namespace Quorvane
