/*
 * Checks the concrete kinds of descriptor: scaled numbers, percentages and cents, string lists,
 * curve and crossfade shapes, free texts, and the intensity descriptor that a modulatable target
 * creates for itself. Numeric kinds keep an integer in raw units, and limits, step sizes and
 * conversions all work on that integer. The intensity descriptor takes its range and conversions
 * from its target but follows later range changes only when told to. List and text kinds have
 * their own rules for input that does not fit, and these differ from numeric clipping.
 */
#include <gtest/gtest.h>

#include <string>

#include "Parameter/Descriptors/CentsParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/CrossfadeShapeParameterDescriptor.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterDescriptorCurveType.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"

namespace Quorvane {
namespace ValueKindDescriptorTests {

ParameterValue Int(std::int32_t v)
{
    return ParameterValue(v);
}

TEST(ScaledValueParameterDescriptorTest, SignedTenths)
{
    // Limits are given in displayed units and kept in tenths, so 12.0 becomes 120. Because the
    // range reaches below zero, positive values are shown with a plus sign.
    const ScaledValueParameterDescriptor<10> descriptor("Tune", nullptr, false, -12.0f, 12.0f);
    EXPECT_EQ(descriptor.GetMinimumInt(), -120);
    EXPECT_EQ(descriptor.GetMaximumInt(), 120);
    EXPECT_EQ(descriptor.ConvertValueToText(Int(35)), "+3.5");
    EXPECT_EQ(descriptor.ConvertValueToText(Int(-35)), "-3.5");
    EXPECT_EQ(descriptor.ConvertValueToText(Int(0)), "0.0");
    EXPECT_EQ(descriptor.GetCoarseStepSize(), 10);
    EXPECT_EQ(descriptor.ConvertValueToStorage(Int(35)), ParameterValue(35 * 0.1f));
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToStorage(Int(35)).GetAsFloat(), 3.5f);
    EXPECT_EQ(descriptor.GetType(), ParameterDescriptor::NUMERIC_INT);
    EXPECT_EQ(descriptor.GetUnitText(), "");
    EXPECT_FALSE(descriptor.CanModulate());
    // Coarse steps are one displayed unit; fine steps one stored unit.
    EXPECT_EQ(descriptor.ApplyRelativeSteps(Int(35), 2, true), Int(55));
    EXPECT_EQ(descriptor.ApplyRelativeSteps(Int(35), 2, false), Int(37));
}

TEST(ScaledValueParameterDescriptorTest, UnsignedRangeShowsNoPlus)
{
    // A range starting at zero needs no sign, so the same 35 that shows as "+3.5" in a signed
    // range shows as "3.5" here.
    const ScaledValueParameterDescriptor<10> descriptor("Time", nullptr, false, 0.0f, 10.0f);
    EXPECT_EQ(descriptor.ConvertValueToText(Int(35)), "3.5");
    const ScaledValueParameterDescriptor<100> hundredths("Depth", nullptr, false, 0.0f, 2.0f);
    EXPECT_EQ(hundredths.ConvertValueToText(Int(150)), "1.50");
    // 1.255 * 100 is 125.5, a tie that goes to the even 126.
    EXPECT_EQ(hundredths.ConvertTextToValue("1.255"), Int(126));
    EXPECT_EQ(hundredths.GetMaximumInt(), 200);
}

TEST(ScaledValueParameterDescriptorTest, StoredRangeRoundsTiesToEven)
{
    // The limits are rounded to whole raw units, so the usable range can be narrower than the one
    // asked for: here it is 0 to 1.0 in displayed units instead of -0.25 to 1.25.
    const ScaledValueParameterDescriptor<2> descriptor("Half", nullptr, false, -0.25f, 1.25f);
    EXPECT_EQ(descriptor.GetMinimumInt(), 0);   // -0.5 → -0
    EXPECT_EQ(descriptor.GetMaximumInt(), 2);   // 2.5 → 2
}

TEST(ValueKindDescriptorTest, PercentAndCentsSteps)
{
    const PercentTenthsParameterDescriptor tenths("Percent Tenths", nullptr, false, 0.0f, 100.0f);
    const PercentHundredthsParameterDescriptor hundredths("Percent Hundredths", nullptr, false, 0.0f, 100.0f);
    const PercentParameterDescriptor percent("Percent", nullptr, false, -100.0f, 100.0f);
    const CentsParameterDescriptorTemplate<10> centTenths("Fine Tune", nullptr, false, -100.0f, 100.0f);
    const CentsParameterDescriptorTemplate<1> cents("Tune", nullptr, false, -1200.0f, 1200.0f);
    // Coarse steps are in raw units, so their displayed size depends on the scale: 10 is one
    // percent in tenths but ten percent in whole percents, and both cents descriptors move by ten
    // cents. The table holds references, so the descriptors above must outlive it.
    const struct {
        const ParameterDescriptor& descriptor;
        int coarse;
        const char* unit;
    } cases[] = {
        {tenths, 10, "%"}, {hundredths, 100, "%"}, {percent, 10, "%"}, {centTenths, 100, "cents"}, {cents, 10, "cents"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.descriptor.GetCoarseStepSize(), c.coarse) << c.descriptor.GetName();
        EXPECT_EQ(c.descriptor.GetUnitText(), c.unit) << c.descriptor.GetName();
    }
    EXPECT_EQ(percent.ConvertValueToText(Int(50)), "+50");
    EXPECT_EQ(tenths.ConvertValueToText(Int(505)), "50.5");
}

// One target range and what its intensity descriptor should derive from it.
struct IntensityCase {
    int minimum;
    int maximum;
    int intensityMinimum;
    int intensityMaximum;
    int magnitude;
    double reciprocal;
    float normalisedMinimum;
    float normalisedMaximum;
};

TEST(ModulationIntensityParameterDescriptorTest, SpansTheTargetBothWays)
{
    // The intensity can move a value across the whole target range in either direction, so its
    // limits are plus and minus (maximum - minimum). The magnitude is the larger absolute limit,
    // and the normalised limits are the limits divided by it. For -50 to 200 this gives a span of
    // 250, a magnitude of 200 and a normalised minimum of -0.25. An empty range gets a reciprocal
    // of 0 instead of a division by zero.
    const IntensityCase cases[] = {
        {0, 127, -127, 127, 127, 1.0 / 127, 0.0f, 1.0f},
        {-99, 99, -198, 198, 99, 1.0 / 99, -1.0f, 1.0f},
        {0, 0, 0, 0, 0, 0.0, 0.0f, 0.0f},
        {-50, 200, -250, 250, 200, 1.0 / 200, -0.25f, 1.0f},
    };
    for (const IntensityCase& c : cases) {
        // The final true makes the target modulatable, which is what creates its intensity
        // descriptor.
        const BasicParameterDescriptor target("Target", c.minimum, c.maximum, nullptr,
                                              ParameterDescriptor::NUMERIC_INT, nullptr, true);
        const ModulationIntensityParameterDescriptor* intensity = target.GetModulationIntensityDescriptor();
        ASSERT_NE(intensity, nullptr);
        EXPECT_TRUE(target.CanModulate());
        EXPECT_EQ(intensity->GetMinimumInt(), c.intensityMinimum) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(intensity->GetMaximumInt(), c.intensityMaximum);
        EXPECT_EQ(intensity->GetMagnitude(), c.magnitude);
        EXPECT_DOUBLE_EQ(intensity->GetReciprocal(), c.reciprocal);
        EXPECT_FLOAT_EQ(intensity->GetNormalisedMinimum(), c.normalisedMinimum);
        EXPECT_FLOAT_EQ(intensity->GetNormalisedMaximum(), c.normalisedMaximum);
        EXPECT_EQ(intensity->GetIntensityKind(), 0);
        // An intensity cannot be modulated itself, so creating one does not call for a further
        // intensity descriptor.
        EXPECT_FALSE(intensity->CanModulate());
        EXPECT_EQ(intensity->GetTarget(), &target);
    }
}

TEST(ModulationIntensityParameterDescriptorTest, NameAndTargetsConvertersAndSteps)
{
    // The raw target range is -500 to 500, so the intensity spans -1000 to 1000 and the -1000 used
    // below is its lowest value, not a clipped one. Step size, unit and conversions match those of
    // the target, and only the name gains a suffix.
    const PercentTenthsParameterDescriptor target("Cutoff", nullptr, true, -50.0f, 50.0f);
    const ModulationIntensityParameterDescriptor* intensity = target.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    EXPECT_STREQ(intensity->GetName(), "Cutoff Modulation Intensity");
    EXPECT_EQ(intensity->GetCoarseStepSize(), 10);
    EXPECT_EQ(intensity->GetUnitText(), "%");
    EXPECT_EQ(intensity->ConvertValueToText(Int(-1000)), "-100.0");
    EXPECT_EQ(intensity->ConvertValueToStorage(Int(25)), ParameterValue(25 * 0.1f));
}

class RangeListener : public ParameterDescriptorListener {
public:
    void ParameterDescriptorChanged(ParameterDescriptor*) override { ++changes; }
    int changes = 0;
};

// Gives the test a public way to change the range after construction.
class MovableRange : public BasicParameterDescriptor {
public:
    MovableRange() : BasicParameterDescriptor("Movable", 0, 10, nullptr, NUMERIC_INT, nullptr, true) {}
    void Move(int minimum, int maximum) { SetRange(minimum, maximum); }
};

TEST(ModulationIntensityParameterDescriptorTest, UpdateRangeFollowsTheTargetAndTells)
{
    MovableRange target;
    ModulationIntensityParameterDescriptor* intensity = target.GetModulationIntensityDescriptor();
    RangeListener listener;
    intensity->AddListener(&listener);
    // Moving the target leaves the intensity as it was, still at the old span of 10. Code that
    // changes a range has to call UpdateRange on the intensity afterwards.
    target.Move(-20, 5);
    EXPECT_EQ(intensity->GetMaximumInt(), 10);  // not followed yet
    intensity->UpdateRange();
    // The target now runs from -20 to 5, which gives a span of 25 and, from the -20, a magnitude
    // of 20. The whole update sends a single notification, although both limits change.
    EXPECT_EQ(intensity->GetMinimumInt(), -25);
    EXPECT_EQ(intensity->GetMaximumInt(), 25);
    EXPECT_EQ(intensity->GetMagnitude(), 20);
    EXPECT_EQ(listener.changes, 1);
    // The listener is declared after the target and is destroyed first, so it must be unregistered
    // while it still exists.
    intensity->RemoveListener(&listener);
}

const char* const kTwoTexts[] = {"Off", "On"};

TEST(FixedStringListParameterDescriptorTest, TextsAndPositions)
{
    // The count of 2 has to match the array, since a pointer does not carry its length. The last
    // argument is the lowest value, which makes the range 0 to 1 here.
    const FixedStringListParameterDescriptor list("Switch", kTwoTexts, 2, nullptr, false, 0);
    EXPECT_EQ(list.GetType(), ParameterDescriptor::STRING_LIST);
    EXPECT_EQ(list.GetMinimumInt(), 0);
    EXPECT_EQ(list.GetMaximumInt(), 1);
    // Texts must match exactly, including case. Anything else falls back to 0, so "on" selects
    // "Off".
    EXPECT_EQ(list.ConvertTextToValue("On"), Int(1));
    EXPECT_EQ(list.ConvertTextToValue("on"), Int(0));
    EXPECT_EQ(list.ConvertTextToValue("Maybe"), Int(0));
    EXPECT_EQ(list.ConvertValueToText(Int(1)), "On");
    // A position outside the list gives an empty text instead of the nearest entry, unlike the
    // scaled numbers, which clip before they format. A value that is not an int counts as position
    // 0.
    EXPECT_EQ(list.ConvertValueToText(Int(2)), "");
    EXPECT_EQ(list.ConvertValueToText(Int(-1)), "");
    EXPECT_EQ(list.ConvertValueToText(ParameterValue("On")), "Off");
    // The length of the longest entry, "Off".
    EXPECT_EQ(list.GetMaxTextLength(), 3);
    EXPECT_EQ(list.ConvertValueToStorage(Int(1)), Int(1));
    EXPECT_FALSE(list.CanModulate());
}

TEST(FixedStringListParameterDescriptorTest, ModulatableListUsesDefaultConvertersForItsIntensity)
{
    const FixedStringListParameterDescriptor list("Switch", kTwoTexts, 2, nullptr, true, 0);
    ASSERT_NE(list.GetModulationIntensityDescriptor(), nullptr);
    // The intensity runs from -1 to 1 and means an amount, not a list position, so it is shown as
    // a plain number and not with the list's texts.
    EXPECT_EQ(list.GetModulationIntensityDescriptor()->ConvertValueToText(Int(1)), "1");
    EXPECT_EQ(list.GetModulationIntensityDescriptor()->ConvertValueToText(Int(-1)), "-1");

    // With a lowest value of 1, a stored 0 lies below the range and is raised to 1.
    const FixedStringListParameterDescriptor fromOne("Switch", kTwoTexts, 2, nullptr, false, 1);
    EXPECT_EQ(fromOne.GetMinimumInt(), 1);
    EXPECT_EQ(fromOne.ConvertValueFromStorage(Int(0)), Int(1));
}

TEST(ParameterDescriptorCurveTypeTest, StoresTheCurveEnumerator)
{
    const ParameterDescriptorCurveType& curve = ParameterDescriptorCurveType::GetInstance();
    EXPECT_STREQ(curve.GetName(), "SlopedDiscreteRange Curve Type");
    EXPECT_EQ(curve.ConvertValueToText(Int(1)), "Exponential");
    EXPECT_EQ(curve.ConvertValueToText(Int(0)), "Linear");
    EXPECT_EQ(curve.ConvertValueToStorage(Int(1)), Int(ZarnProtocolMessage::SlopedDiscreteRange_Curve_CURVE_EXPONENTIAL));
    // A stored number that matches no known curve, including 2 just past the last one, reads as
    // linear.
    for (std::int32_t stored : {2, -1, 99})
        EXPECT_EQ(curve.ConvertValueFromStorage(Int(stored)), Int(0)) << stored;
    EXPECT_EQ(curve.ConvertValueFromStorage(Int(1)), Int(1));
    EXPECT_FALSE(curve.CanModulate());
}

TEST(CrossfadeShapeParameterDescriptorTest, NamedPointsAndNumbers)
{
    // The two ends and the middle have names, and the values between them appear as signed
    // numbers. A value that is not an int is treated as 0 and so shows as "Linear".
    const CrossfadeShapeParameterDescriptor shape("Crossfade Shape");
    EXPECT_EQ(shape.GetMinimumInt(), -100);
    EXPECT_EQ(shape.GetMaximumInt(), 100);
    const struct {
        ParameterValue value;
        const char* text;
    } toText[] = {{Int(-100), "Log"}, {Int(100), "Exp"}, {Int(0), "Linear"}, {Int(5), "+5"},
                  {Int(-5), "-5"},    {ParameterValue("x"), "Linear"}};
    for (const auto& c : toText)
        EXPECT_EQ(shape.ConvertValueToText(c.value), c.text);

    // Names are found anywhere in the text, so "MyExpCurve" gives 100, and "Log" takes precedence
    // over "Linear" when both occur. Other texts are read as numbers with ties going to even: 12.5
    // gives 12 and 13.5 gives 14. The result is not clipped, as "1,000" gives 1000 although the
    // maximum is 100, so a caller that needs a value in range has to clip it.
    const struct {
        const char* text;
        int value;
    } fromText[] = {{"Exp", 100},   {"Log", -100}, {"Linear then Log", -100}, {"Linear", 0}, {"12.5", 12},
                    {"13.5", 14},   {"nonsense", 0}, {"1,000", 1000}, {"MyExpCurve", 100}};
    for (const auto& c : fromText)
        EXPECT_EQ(shape.ConvertTextToValue(c.text), Int(c.value)) << c.text;
}

TEST(StringParameterDescriptorTest, ClipCutsLongTexts)
{
    // The limit counts bytes. The sample with the accented letter is five bytes long, and a cut at
    // four would split its last character, so the cut moves back to three. Values that are not
    // texts pass through unchanged, where an int descriptor would replace a wrong kind by 0.
    const StringParameterDescriptor limited("Name", 4);
    const struct {
        ParameterValue value;
        ParameterValue clipped;
    } cases[] = {
        {ParameterValue("Hello"), ParameterValue("Hell")},
        {ParameterValue("Hi"), ParameterValue("Hi")},
        {ParameterValue("abc\xC3\xA9"), ParameterValue("abc")},  // never inside a UTF-8 character
        {Int(123456), Int(123456)},
        {ParameterValue(std::string(70, 'y')), ParameterValue("yyyy")},
    };
    for (const auto& c : cases) {
        ParameterValue value = c.value;
        limited.ClipValue(value);
        EXPECT_EQ(value, c.clipped) << c.value.ToString();
    }

    // A limit of 0 means that there is no limit, not that every text is cut to nothing.
    const StringParameterDescriptor unlimited("Notes", 0);
    ParameterValue longText(std::string(300, 'z'));
    unlimited.ClipValue(longText);
    EXPECT_EQ(longText, ParameterValue(std::string(300, 'z')));
    EXPECT_EQ(longText.GetType(), ParameterValue::LONG_STRING);

    // Cutting 70 bytes to 60 still leaves enough for the long string kind, so this covers a cut
    // whose result is itself a LONG_STRING.
    const StringParameterDescriptor wide("Long", 60);
    ParameterValue cut(std::string(70, 'w'));
    wide.ClipValue(cut);
    EXPECT_EQ(cut.GetType(), ParameterValue::LONG_STRING);
    EXPECT_EQ(std::string(cut.GetString()).size(), 60u);
}

TEST(StringParameterDescriptorTest, Conversions)
{
    const StringParameterDescriptor descriptor("Name", 8);
    EXPECT_EQ(descriptor.GetType(), ParameterDescriptor::STRING);
    // For a text the maximum value holds the length limit, not a limit on the content.
    EXPECT_EQ(descriptor.GetMaximumValue(), Int(8));
    EXPECT_EQ(descriptor.GetMaxTextLength(), 8);
    // Reading a text does not shorten it: all 17 characters come through despite the limit of 8.
    // Cutting is left to ClipValue, which has to be called separately.
    EXPECT_EQ(descriptor.ConvertTextToValue("longer than eight"), ParameterValue("longer than eight"));
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue("abc")), "abc");
    EXPECT_EQ(descriptor.ConvertValueToText(Int(3)), "");
    EXPECT_EQ(descriptor.ConvertValueToStorage(ParameterValue("abc")), ParameterValue("abc"));
    // The maximum of 8 plays no part in this check, and even a value that is not a text is
    // accepted.
    EXPECT_TRUE(descriptor.IsValidValue(Int(99)));
}

} // namespace ValueKindDescriptorTests
} // namespace Quorvane
