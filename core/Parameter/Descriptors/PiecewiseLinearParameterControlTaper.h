#pragma once

#include <cstdint>
#include <vector>

#include "Parameter/Descriptors/ParameterControlTaper.h"

namespace Quorvane {

// A curve through break points, linear between neighbours, with an optional
// flat detent zone centred on each point. Break-point values are expected to
// rise with the position; the value-to-position search relies on it.
class PiecewiseLinearParameterControlTaper : public ParameterControlTaper {
public:
    struct BreakPoint {
        float controlPosition = 0.0f;
        ParameterValue value;
        // Width of the flat zone centred on the point, in control-position
        // units; 0 for none.
        float detent = 0.0f;
    };

    PiecewiseLinearParameterControlTaper() = default;

    // Inserts before the first point whose position is not below `position`
    // (so points of equal position end up in reverse order of insertion).
    void AddBreakpoint(const ParameterValue& value, float position, float detent);
    // A pair mirrored about the centre of travel: int −value at position
    // (1 − spread) / 2, then int +value at (1 + spread) / 2, both with the
    // given detent. For a rising curve `value` and `spread` are positive.
    void AddSymmetricBreakpoints(std::int32_t value, float spread, float detent);
    // Keeps the entries that are 1 or more, sorted, without duplicates.
    void SetQuantization(const std::vector<std::int32_t>& steps);

    const std::vector<BreakPoint>& GetBreakPoints() const { return mBreakPoints; }
    const std::vector<std::int32_t>& GetQuantizationSteps() const { return mQuantizationSteps; }

    bool HasQuantizationSteps() const override { return !mQuantizationSteps.empty(); }
    int GetQuantizationStep(int width) const override;

    void WriteToMessage(ZarnProtocolMessage::ControlTaper& message) const override;
    void ReadFromMessage(const ZarnProtocolMessage::ControlTaper& message) override;

    // Fewer than two points give int 0. Inside a detent zone the result is
    // the point's value; between zones the value is interpolated and taken
    // to the nearest int (halves away from zero). Overlapping zones meet at
    // the mean of their inner edges, where the result is the mean of the two
    // values.
    ParameterValue ConvertControlPositionToValue(TaperSegment* segment, float position,
                                                 float detentScale) const override;
    // Without break points the position is 0.
    float ConvertValueToControlPosition(const ParameterValue& value) const override;

private:
    std::vector<std::int32_t> mQuantizationSteps;
    std::vector<BreakPoint> mBreakPoints;
};

} // namespace Quorvane
