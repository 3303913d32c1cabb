/*
 * Checks how a control position from 0 to 1 becomes an integer parameter value and back. The
 * linear and list cases go through a bare descriptor, the taper cases call the taper directly, and
 * one test joins the two by handing a taper to the descriptor, which then takes both its mapping
 * and its step sizes from it. Later tests cover message transfer, exponential point tables and
 * relative steps. Breakpoints and quantisation steps have to be in place before a conversion,
 * because the result depends on what the taper holds at that moment.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Parameter/ControlTaper.pb.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptorSupport.h"

namespace Quorvane {
namespace ControlTaperTests {

ParameterValue Int(std::int32_t v)
{
    return ParameterValue(v);
}

// Descriptor with a replaceable taper. While the pointer is null, conversions use the linear
// mapping, or the list given to SetControlValues, which the using declaration makes callable from
// the tests. SetTaper stores just the pointer, so the caller keeps ownership and the taper must
// stay alive for as long as conversions are made.
class TaperedDescriptor : public BasicParameterDescriptor {
public:
    TaperedDescriptor(int minimum, int maximum)
        : BasicParameterDescriptor("Tapered", minimum, maximum, nullptr, NUMERIC_INT, nullptr, false)
    {
    }
    ParameterControlTaper* GetControlTaper() const override { return mTaper; }
    void SetTaper(ParameterControlTaper* taper) { mTaper = taper; }
    using ParameterDescriptor::SetControlValues;

private:
    ParameterControlTaper* mTaper = nullptr;
};

// Three points with a flat zone of width 0.1 around the middle one, so positions 0.45 to 0.55 give
// 100. The middle point is added last on purpose: the tests then depend on AddBreakpoint sorting
// by position, not on the order of the calls.
PiecewiseLinearParameterControlTaper DetentTaper()
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakpoint(Int(0), 0.0f, 0.0f);
    taper.AddBreakpoint(Int(200), 1.0f, 0.0f);
    taper.AddBreakpoint(Int(100), 0.5f, 0.1f);
    return taper;
}

TEST(LinearControlPositionTest, SmallRange)
{
    const TaperedDescriptor descriptor(0, 127);
    // The linear mapping splits the travel into maximum - minimum + 1 equal slots, here 128, so
    // 0.5 × 128 gives 64. At 1.0 the product is 128, one past the range, and has to be clamped to
    // 127.
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, 0.5f, 1.0f), Int(64));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, 1.0f, 1.0f), Int(127));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, 0.0f, 1.0f), Int(0));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, 7.0f, 1.0f), Int(127));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, -1.0f, 1.0f), Int(0));
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(127)), 1.0f);
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(0)), 0.0f);
    // Values above the range are clipped to it before the division, and a value holding text gives
    // position 0 even when the text reads as a number.
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(500)), 1.0f);
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(ParameterValue("64")), 0.0f);
}

TEST(LinearControlPositionTest, QuantisationOverAWideRange)
{
    const TaperedDescriptor descriptor(0, 20000);
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(true, 0.5f, 1.0f), Int(10000));

    // Aims at the middle of slot 12345 out of 20001, so float rounding cannot push the result into
    // a neighbouring slot. With quantisation the same position lands on 12350, the nearest
    // multiple of 50.
    const float position = 12345.5f / 20001.0f;
    ASSERT_EQ(descriptor.ConvertControlPositionToValue(false, position, 1.0f), Int(12345));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(true, position, 1.0f), Int(12350));

    // Sweeps the travel in thousandths to show that quantising does not leave the range at either
    // end. The type is asserted before the number is read.
    for (int i = 0; i <= 1000; ++i) {
        const ParameterValue value = descriptor.ConvertControlPositionToValue(true, i / 1000.0f, 1.0f);
        ASSERT_EQ(value.GetType(), ParameterValue::INT);
        const int v = value.GetAsInt();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 20000);
        if (v != 20000) {
            ASSERT_EQ(v % 50, 0) << v;
        }
    }
    // A smaller detent scale means a finer step.
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(true, position, 0.1f), Int(12345));
}

TEST(LinearControlPositionTest, RangeOfOneValue)
{
    // Minimum equals maximum, so a division by the width of the range would be a division by zero.
    // Every position tried gives the single value, and values below, at and above it give position
    // 0.
    const TaperedDescriptor descriptor(5, 5);
    for (float position : {0.0f, 0.3f, 1.0f})
        EXPECT_EQ(descriptor.ConvertControlPositionToValue(true, position, 1.0f), Int(5));
    for (int value : {-3, 5, 9})
        EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(value)), 0.0f);
}

TEST(ControlValuesTest, PositionsStepThroughTheList)
{
    TaperedDescriptor descriptor(-1, 10);
    // The list is given unsorted and is stepped through in ascending order: -1, 0, 5, 10.
    // Positions therefore select an entry of the list, not a value between entries.
    descriptor.SetControlValues({10, -1, 5, 0});
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, 0.0f, 1.0f), Int(-1));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, 0.3f, 1.0f), Int(0));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(true, 0.99f, 1.0f), Int(10));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, 1.0f, 1.0f), Int(10));
    // The way back is index / (count - 1): 5 is at index 2 of 0 to 3, hence 2/3. 7 is not in the
    // list and gets 1.0, the same position as the next higher entry, 10.
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(5)), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(7)), 1.0f);
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(-1)), 0.0f);
}

TEST(PiecewiseLinearTaperTest, DetentZone)
{
    const PiecewiseLinearParameterControlTaper taper = DetentTaper();
    ASSERT_EQ(taper.GetBreakPoints().size(), 3u);
    EXPECT_FLOAT_EQ(taper.GetBreakPoints()[1].controlPosition, 0.5f);

    // Covers both edges of the zone, its centre and a point in each half.
    for (float position : {0.45f, 0.47f, 0.5f, 0.53f, 0.55f})
        EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, position, 1.0f), Int(100)) << position;
    // Outside the zone the slope starts at the zone's edge, not at the point itself: (0.7 - 0.55)
    // / (1.0 - 0.55) is one third of the way from 100 to 200, which rounds to 133. Measured from
    // 0.5 it would be 140.
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.7f, 1.0f), Int(133));
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.0f, 1.0f), Int(0));
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 1.0f, 1.0f), Int(200));
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, -2.0f, 1.0f), Int(0));
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 2.0f, 1.0f), Int(200));
    // Without detents at scale 0 the zone collapses.
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.45f, 0.0f), Int(90));

    // A value at the detent maps to the centre of its zone. Other values use the shortened slopes:
    // 50 is halfway from 0 to the zone's lower edge, 0.45 / 2 = 0.225, and 150 is halfway from
    // 0.55 to 1.0.
    EXPECT_FLOAT_EQ(taper.ConvertValueToControlPosition(Int(100)), 0.5f);
    EXPECT_FLOAT_EQ(taper.ConvertValueToControlPosition(Int(50)), 0.225f);
    EXPECT_FLOAT_EQ(taper.ConvertValueToControlPosition(Int(150)), 0.775f);
    EXPECT_FLOAT_EQ(taper.ConvertValueToControlPosition(Int(-5)), 0.0f);
    EXPECT_FLOAT_EQ(taper.ConvertValueToControlPosition(Int(999)), 1.0f);
}

TEST(PiecewiseLinearTaperTest, SegmentReportsTheZoneOrTheSlope)
{
    const PiecewiseLinearParameterControlTaper taper = DetentTaper();
    TaperSegment segment;
    // The optional first argument receives the stretch that was used for the conversion. On a
    // slope its ends are the zone's edge and the next point, so a caller can work out how many
    // units a given travel covers.
    taper.ConvertControlPositionToValue(&segment, 0.7f, 1.0f);
    EXPECT_EQ(segment.lowerValue, Int(100));
    EXPECT_FLOAT_EQ(segment.lowerPosition, 0.55f);
    EXPECT_EQ(segment.upperValue, Int(200));
    EXPECT_FLOAT_EQ(segment.upperPosition, 1.0f);

    // Inside the zone both values are equal, which describes a slope of zero. The positions span
    // just the half of the zone that holds 0.48, from its lower edge to the centre.
    taper.ConvertControlPositionToValue(&segment, 0.48f, 1.0f);
    EXPECT_EQ(segment.lowerValue, Int(100));
    EXPECT_EQ(segment.upperValue, Int(100));
    EXPECT_FLOAT_EQ(segment.lowerPosition, 0.45f);
    EXPECT_FLOAT_EQ(segment.upperPosition, 0.5f);
}

TEST(PiecewiseLinearTaperTest, OverlappingDetentsMeetAtTheMeanOfTheirInnerEdges)
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakpoint(Int(0), 0.0f, 0.0f);
    taper.AddBreakpoint(Int(100), 0.5f, 0.6f);
    // The odd value 201 puts the mean of the two points at 150.5, so the check at the meeting
    // position also shows which way a half is rounded. Just below that position the lower point
    // wins, just above it the upper one.
    taper.AddBreakpoint(Int(201), 0.7f, 0.6f);
    taper.AddBreakpoint(Int(300), 1.0f, 0.0f);
    // Inner edges 0.8 and 0.4 meet at 0.6.
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.6f, 1.0f), Int(151));  // 150.5 away from zero
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.55f, 1.0f), Int(100));
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.65f, 1.0f), Int(201));
}

TEST(PiecewiseLinearTaperTest, FewerThanTwoPointsGiveZero)
{
    PiecewiseLinearParameterControlTaper taper;
    TaperSegment segment;
    // A leftover value in the segment shows that it is overwritten even when there is nothing to
    // interpolate. A single point is not enough either: the result is 0, not that point's 40.
    segment.lowerValue = Int(9);
    EXPECT_EQ(taper.ConvertControlPositionToValue(&segment, 0.5f, 1.0f), Int(0));
    EXPECT_EQ(segment.lowerValue, Int(0));
    EXPECT_FLOAT_EQ(taper.ConvertValueToControlPosition(Int(3)), 0.0f);
    taper.AddBreakpoint(Int(40), 0.5f, 0.0f);
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.9f, 1.0f), Int(0));
}

TEST(PiecewiseLinearTaperTest, EqualPositionsKeepReverseInsertionOrder)
{
    PiecewiseLinearParameterControlTaper taper;
    // A new point goes in front of points at the same position, so the second call ends up at
    // index 0. Code that adds a vertical step to a taper has to allow for this order.
    taper.AddBreakpoint(Int(1), 0.5f, 0.0f);
    taper.AddBreakpoint(Int(2), 0.5f, 0.0f);
    ASSERT_EQ(taper.GetBreakPoints().size(), 2u);
    EXPECT_EQ(taper.GetBreakPoints()[0].value, Int(2));
    EXPECT_EQ(taper.GetBreakPoints()[1].value, Int(1));
}

TEST(PiecewiseLinearTaperTest, SymmetricPairsMirrorAboutTheCentre)
{
    PiecewiseLinearParameterControlTaper taper;
    // The second argument is the distance between the two mirrored points, centred on 0.5. A width
    // of 1.0 gives positions 0 and 1, a width of 0.4 gives 0.3 and 0.7. Both points get the same
    // detent, and the lower one gets the negated value.
    taper.AddSymmetricBreakpoints(1000, 1.0f, 0.0f);
    taper.AddSymmetricBreakpoints(50, 0.4f, 0.1f);
    const auto& points = taper.GetBreakPoints();
    ASSERT_EQ(points.size(), 4u);
    const struct {
        float position;
        int value;
        float detent;
    } expected[] = {{0.0f, -1000, 0.0f}, {0.3f, -50, 0.1f}, {0.7f, 50, 0.1f}, {1.0f, 1000, 0.0f}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_FLOAT_EQ(points[i].controlPosition, expected[i].position) << i;
        EXPECT_EQ(points[i].value, Int(expected[i].value)) << i;
        EXPECT_FLOAT_EQ(points[i].detent, expected[i].detent) << i;
    }
    // No point lies at the centre. The 0 comes from interpolating halfway between the zone edges
    // 0.35 and 0.65. Position 0.27 lies within the zone of -50, which starts at 0.25.
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.5f, 1.0f), Int(0));
    EXPECT_EQ(taper.ConvertControlPositionToValue(nullptr, 0.27f, 1.0f), Int(-50));

    // The most negative int has no positive twin: its mirror saturates.
    PiecewiseLinearParameterControlTaper extreme;
    extreme.AddSymmetricBreakpoints(INT32_MIN, 1.0f, 0.0f);
    EXPECT_EQ(extreme.GetBreakPoints().front().value, Int(INT32_MAX));
}

TEST(PiecewiseLinearTaperTest, QuantizationSteps)
{
    PiecewiseLinearParameterControlTaper taper;
    EXPECT_EQ(taper.GetQuantizationStep(3), 1);
    // Steps are sorted, duplicates are removed and entries below 1 are dropped. With no steps set,
    // the step is 1.
    taper.SetQuantization({10, 5, 1, 5, 0, -3});
    EXPECT_EQ(taper.GetQuantizationSteps(), (std::vector<std::int32_t>{1, 5, 10}));
    const struct {
        int width;
        int step;
    } cases[] = {{3, 5}, {10, 10}, {40, 10}, {1, 1}, {0, 1}, {5, 5}};
    // The chosen step is the smallest one that is at least the width: 3 gives 5, while 5 and 10
    // match exactly. Widths beyond the largest step, such as 40, fall back to that step.
    for (const auto& c : cases)
        EXPECT_EQ(taper.GetQuantizationStep(c.width), c.step) << c.width;
}

TEST(PiecewiseLinearTaperTest, DescriptorQuantisesWithTheTapersSteps)
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakpoint(Int(0), 0.0f, 0.0f);
    taper.AddBreakpoint(Int(10000), 1.0f, 0.0f);
    taper.SetQuantization({1, 5, 10, 100});
    TaperedDescriptor descriptor(0, 10000);
    descriptor.SetTaper(&taper);
    // 1234.5 rounds to 1235; one thousandth of travel covers about 10 units.
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, 0.12345f, 1.0f), Int(1235));
    // Step 10 is picked from the taper's list, and it is applied to the already rounded 1235,
    // which goes up to 1240. Quantising the raw 1234.5 would give 1230, so the order of the two
    // roundings matters.
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(true, 0.12345f, 1.0f), Int(1240));
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(true, 1.0f, 1.0f), Int(10000));
    // Within a detent zone the value is the point's and is not quantised.
    PiecewiseLinearParameterControlTaper detents = DetentTaper();
    descriptor.SetTaper(&detents);
    EXPECT_EQ(descriptor.ConvertControlPositionToValue(true, 0.52f, 1.0f), Int(100));
    // The way back goes through the taper too: a linear scale from 0 to 10000 would put 50 near
    // 0.005 instead of 0.225.
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(50)), 0.225f);
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(Int(-50)), 0.0f);
}

TEST(PiecewiseLinearTaperTest, MessageRoundTrip)
{
    PiecewiseLinearParameterControlTaper taper = DetentTaper();
    taper.SetQuantization({5, 1});
    ZarnProtocolMessage::ControlTaper message;
    taper.WriteToMessage(message);
    ASSERT_EQ(message.taper_type_case(), ZarnProtocolMessage::ControlTaper::kPiecewiseLinear);
    ASSERT_EQ(message.piecewise_linear().break_point_size(), 3);
    EXPECT_FLOAT_EQ(message.piecewise_linear().break_point(1).detent(), 0.1f);
    EXPECT_EQ(message.piecewise_linear().break_point(1).value().int_value(), 100);
    ASSERT_EQ(message.quantization_size(), 2);
    EXPECT_EQ(message.quantization(0), 1);

    // Zero, a duplicate and a negative step are put into the message by hand, since
    // SetQuantization would have filtered them. ReadFromMessage has to apply the same filter, so
    // the copy ends up with 1 and 5.
    message.add_quantization(0);
    message.add_quantization(5);
    message.add_quantization(-2);
    PiecewiseLinearParameterControlTaper copy;
    // This point must be gone after reading, because a read replaces the points and does not merge
    // them. A message without a taper type also clears them.
    copy.AddBreakpoint(Int(7), 0.3f, 0.0f);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetQuantizationSteps(), (std::vector<std::int32_t>{1, 5}));
    ASSERT_EQ(copy.GetBreakPoints().size(), 3u);
    EXPECT_EQ(copy.ConvertControlPositionToValue(nullptr, 0.7f, 1.0f), Int(133));

    ZarnProtocolMessage::ControlTaper none;
    copy.ReadFromMessage(none);
    EXPECT_TRUE(copy.GetBreakPoints().empty());
}

std::vector<int> PointValues(const PiecewiseLinearParameterControlTaper& taper)
{
    std::vector<int> values;
    for (const auto& point : taper.GetBreakPoints())
        values.push_back(point.value.GetAsInt());
    return values;
}

std::vector<float> PointPositions(const PiecewiseLinearParameterControlTaper& taper)
{
    std::vector<float> positions;
    for (const auto& point : taper.GetBreakPoints())
        positions.push_back(point.controlPosition);
    return positions;
}

TEST(ExpPiecewiseControlTaperTest, PositiveRange)
{
    const TaperedDescriptor descriptor(0, 9990);
    const ScaledValueParameterDescriptorSupport<10>::ExpPiecewiseControlTaper taper(&descriptor, 0.0f, 999.0f, 3.0f);
    // The points follow 10 × (1000^x - 1). At x = 0.5 that is 10 × (31.62 - 1) = 306. The offset
    // of 1 lets the curve start at exactly 0, which a pure exponential cannot reach.
    EXPECT_EQ(PointValues(taper), (std::vector<int>{0, 46, 306, 1768, 9990}));
    // Comparing the floats exactly is fine here, because quarters of the travel have an exact
    // binary representation.
    EXPECT_EQ(PointPositions(taper), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FLOAT_EQ(taper.GetCurve(), 3.0f);
    EXPECT_FALSE(taper.HasQuantizationSteps());
}

TEST(ExpPiecewiseControlTaperTest, NegativeRange)
{
    const TaperedDescriptor descriptor(-1000, -10);
    const ScaledValueParameterDescriptorSupport<10>::ExpPiecewiseControlTaper taper(&descriptor, -100.0f, -1.0f, 3.0f);
    // 10 × (1 − 101^(1−x) × 2^x)
    EXPECT_EQ(PointValues(taper), (std::vector<int>{-1000, -369, -132, -43, -10}));
}

TEST(ExpPiecewiseControlTaperTest, RangeThroughZeroPlacesZeroWhereALinearScaleWould)
{
    // Zero lies 10 / 40 of the way along the travel. Each side then has its own curve growing away
    // from zero: halfway up the positive side the value is 31^0.5 - 1 = 4.57, stored as 5.
    const TaperedDescriptor descriptor(-10, 30);
    const ScaledValueParameterDescriptorSupport<1>::ExpPiecewiseControlTaper taper(&descriptor, -10.0f, 30.0f, 3.0f);
    // Zero at 0.25; three points on each side.
    EXPECT_EQ(PointPositions(taper),
              (std::vector<float>{0.0f, 0.0625f, 0.125f, 0.1875f, 0.25f, 0.4375f, 0.625f, 0.8125f, 1.0f}));
    EXPECT_EQ(PointValues(taper), (std::vector<int>{-10, -5, -2, -1, 0, 1, 5, 12, 30}));
}

TEST(ApplyRelativeStepsTest, FineAndCoarseSteps)
{
    const TaperedDescriptor small(0, 127);
    EXPECT_EQ(small.ApplyRelativeSteps(Int(60), 3, true), Int(63));
    EXPECT_EQ(small.ApplyRelativeSteps(Int(60), -100, false), Int(-40));  // not clipped here

    const TaperedDescriptor wide(0, 1000);
    // With the last argument true, one step on this wider range moves 4 units, so 5 steps move 20,
    // and the result is clipped to the range. With false, a step is one unit and the range is not
    // applied.
    EXPECT_EQ(wide.ApplyRelativeSteps(Int(500), 5, true), Int(520));
    EXPECT_EQ(wide.ApplyRelativeSteps(Int(500), -5, true), Int(480));
    EXPECT_EQ(wide.ApplyRelativeSteps(Int(500), 1000, true), Int(1000));
    EXPECT_EQ(wide.ApplyRelativeSteps(Int(500), 5, false), Int(505));
    // The sum saturates at the largest int, since signed overflow would be undefined behaviour.
    EXPECT_EQ(wide.ApplyRelativeSteps(Int(2147483647), 5, false), Int(2147483647));
}

} // namespace ControlTaperTests
} // namespace Quorvane
