/*
 * Checks times counted in whole quanta that modulation multiplies by a power of two. A modulation
 * sum is scaled to hundredths of an octave, clamped, turned into a factor and applied to the
 * parameter's value, and the product is rounded and clipped to the descriptor's range. The same
 * calculation is reached for one lane, for four lanes and from ready-made sums, and the tests hold
 * these paths against each other. Further tests cover text, parsing and storage of the times and
 * of their modulation intensity. The fixtures install a context before they build their
 * descriptors.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterModulation.h"

namespace Quorvane {
namespace MultiplicativelyModulatedQuantizedTimeParameterDescriptorTests {

using TimeDescriptor = MultiplicativelyModulatedQuantizedTimeParameterDescriptor;

// The test descriptors' modulation ranges end at ceil(100 × log2(1205)) =
// 1024, their full scale, so this sum is exactly one octave (x = 100).
constexpr float kOctave = 100.0f / 1024.0f;

// Stands in for a real modulation: it ignores both the parameter and the source data and returns
// the same four lanes on each call, so a test sets the modulation sum directly.
class FixedModulation : public ParameterModulation {
public:
    explicit FixedModulation(Float4 contribution) : ParameterModulation(""), contribution(contribution) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return contribution; }
    Float4 contribution;
};

// Supplies a non-null pointer where source data is expected. It really addresses an int, so it may
// be passed along but must not be read through; FixedModulation ignores it.
const ModulationSourceData* Voices()
{
    static int dummy;
    return reinterpret_cast<const ModulationSourceData*>(&dummy);
}

// Copies the vector's bytes into an array so that four lanes compare in one expectation. memcpy
// avoids reading the native type through an int pointer, which could break aliasing rules.
std::array<std::int32_t, 4> Lanes(Int4 value)
{
    std::array<std::int32_t, 4> lanes;
    const Int4Native native = value.GetNative();
    std::memcpy(lanes.data(), &native, sizeof lanes);
    return lanes;
}

class ModulatedTimeTest : public testing::Test {
protected:
    // Asserts what the tables below rely on. kOctave is one octave only while the intensity's full
    // scale is 1024, so a change there stops the tests here instead of producing many confusing
    // mismatches.
    void SetUp() override
    {
        ASSERT_EQ(mTime.GetMinimumInt(), 0);
        ASSERT_EQ(mTime.GetMaximumInt(), 1205);
        ASSERT_NE(mTime.GetModulationIntensityDescriptor(), nullptr);
        ASSERT_EQ(mTime.GetModulationIntensityDescriptor()->GetMagnitude(), 1024);
        ASSERT_EQ(mInner.GetModulationIntensityDescriptor()->GetMagnitude(), 1024);
    }
    // Sets up the fixture's single parameter and returns a reference to it, so a later call
    // changes what an earlier reference shows. The const_cast is needed because Initialize takes a
    // non-const descriptor.
    IntParameter& Parameter(const TimeDescriptor& descriptor, int value, Float4 modulation)
    {
        mParameter.Initialize("Time", const_cast<TimeDescriptor*>(&descriptor), ParameterValue(std::int32_t{value}),
                              1);
        mParameter.AddChildObject(new FixedModulation(modulation));
        return mParameter;
    }

    // Member order matters: the context is built first and installed next, so it is in place while
    // the descriptors and the parameter are constructed and, as members are destroyed in reverse,
    // while they are destroyed.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    // One quantum per second: 0 to 1205 quanta, minimum base 5, scaling up
    // to 2000 (above the maximum).
    TimeDescriptor mTime{"Time", true, 0.0f, 1205.0f, 0.0f, 2000.0f, 5.0f, 1.0f};
    // Scaling up to 1000, inside the range; times from 10.
    TimeDescriptor mInner{"Inner Time", true, 10.0f, 1205.0f, 0.0f, 1000.0f, 5.0f, 1.0f};
    // No minimum base; scaling up to 1000.
    TimeDescriptor mNoBase{"No Base Time", true, 0.0f, 1205.0f, 0.0f, 1000.0f, 0.0f, 1.0f};
    IntParameter mParameter;
};

TEST_F(ModulatedTimeTest, OneLane)
{
    // Lengthening and shortening are not symmetric for small times. 3 lengthened by an octave is
    // raised to the minimum base first, 5 × 2 = 10, while shortening starts from 3 itself. The
    // limit of -792 is 7.92 octaves, just enough to bring 1205 down to the minimum base, as 1205 /
    // 5 = 241 is slightly less than 2^7.92.
    const struct {
        int value;
        float modulation;
        int time;
    } cases[] = {
        {100, 0.0f, 100},     {3, 0.0f, 3},           // no modulation: the value, whatever the minimum base
        {100, kOctave, 200},  {100, -kOctave, 50},    // an octave either way
        {0, kOctave, 10},     {0, -kOctave, 0},       // lengthening starts from the minimum base
        {3, kOctave, 10},     {3, -kOctave, 2},       // 1.5 rounds to even
        {1000, kOctave, 1205},                        // clamped to the maximum
        {100, 2.0f, 1205},                            // the amount is clamped to the intensity range first
        {1205, -20.0f, 5},                            // the amount is clamped to -792: 1205 × 2^-7.92
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " by " << c.modulation);
        // A new parameter for each case keeps modulations of earlier cases from adding up.
        IntParameter parameter;
        parameter.Initialize("Time", &mTime, ParameterValue(std::int32_t{c.value}), 1);
        parameter.AddChildObject(new FixedModulation(Float4(c.modulation)));
        // The contribution is the same in the four lanes, so each single-lane read and each lane
        // of the vector read must give the same time.
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(mTime.GetModulatedTime(parameter, Voices(), lane), c.time);
        EXPECT_EQ(Lanes(mTime.GetModulatedTimes(parameter, Voices())),
                  (std::array<std::int32_t, 4>{c.time, c.time, c.time, c.time}));
    }
}

TEST_F(ModulatedTimeTest, FourLanes)
{
    // Different sums per lane show that lanes do not mix: factors of 1, 2, 1/2 and 8. The one-lane
    // read of lane 3 must pick the 8.
    IntParameter& parameter = Parameter(mTime, 100, Float4(0.0f, kOctave, -kOctave, 3.0f * kOctave));
    EXPECT_EQ(Lanes(mTime.GetModulatedTimes(parameter, Voices())), (std::array<std::int32_t, 4>{100, 200, 50, 800}));
    EXPECT_EQ(mTime.GetModulatedTime(parameter, Voices(), 3), 800);
}

// The four-lane read answers the one-lane operation bit for bit, over times
// from 0 to past the range's end, sums that reach both ends of the
// intensity range and beyond, tiny sums near an exponential of 1, NaN and
// zeros of both signs; lanes mix modulated and unmodulated sums.
TEST_F(ModulatedTimeTest, FourLaneTimesOfSumsMatchTheOneLaneTime)
{
    // An envelope's time: 750 steps a second, up to 90 s.
    const TimeDescriptor steps{"Step Time", true, 0.0f, 90.0f, 0.00533f, 90.0f, 0.00533f, 750.0f};
    const TimeDescriptor* descriptors[4] = {&mTime, &mInner, &mNoBase, &steps};
    const float special[] = {0.0f, -0.0f, 1e-9f, -1e-9f, 6e-8f, 1e-7f, 2e-7f, 1e-6f, -1e-6f, 5.0f, -5.0f, NAN};
    int checked = 0;
    for (const TimeDescriptor* descriptor : descriptors) {
        for (int value : {0, 1, 2, 4, 5, 7, 10, 33, 100, 250, 600, 1000, 1205, 5000, 20000, 67500}) {
            IntParameter parameter;
            parameter.Initialize("Time", const_cast<TimeDescriptor*>(descriptor), ParameterValue(std::int32_t{value}),
                                 1);
            // A small generator with a fixed seed per value makes failures repeatable. The
            // unsigned multiplication wraps by definition. The top 24 bits fit a float exactly, so
            // the result lies in 0 to just below 1.
            std::uint32_t seed = 12345u + static_cast<std::uint32_t>(value);
            const auto next = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return static_cast<float>(seed >> 8) * (1.0f / 16777216.0f);
            };
            for (int i = 0; i < 4000; ++i) {
                float sums[4];
                for (float& sum : sums) {
                    const float r = next();
                    // Mostly sums of -1.2 .. 1.2; some special values.
                    sum = r < 0.1f ? special[static_cast<int>(next() * 12.0f) % 12] : (next() - 0.5f) * 2.4f;
                }
                // The parameter has no modulation attached, because both functions take the sum as
                // an argument. The one-lane side gets a scale of 0, which leaves the time
                // unscaled.
                const auto lanes = Lanes(descriptor->GetModulatedTimesOfSums(parameter, Float4::Load(sums)));
                for (int l = 0; l < 4; ++l) {
                    ASSERT_EQ(lanes[static_cast<std::size_t>(l)],
                              descriptor->GetScaledModulatedTime(parameter, false, sums[l], 0.0f))
                        << "maximum " << descriptor->GetMaximumInt() << " value " << value << " sum " << sums[l];
                    ++checked;
                }
            }
        }
    }
    // 4 descriptors, 16 values, 4000 rounds and 4 lanes. Without the count, a loop that ran empty
    // would pass unnoticed.
    EXPECT_EQ(checked, 4 * 16 * 4000 * 4);
}

TEST_F(ModulatedTimeTest, ScaledTimeStaysInsideTheRange)
{
    // The scale moves the time in logarithm, towards the upper limit when positive and the lower
    // limit when negative. From 100 towards 1000 a scale of 0.125 gives 100 × 10^0.125 = 133.35.
    // With weaken set, the modulation fades as the scale grows: at 0.125 half of it is left, so
    // 133.35 × 2^0.5 gives 189, and from 0.25 on nothing is left.
    const struct {
        const TimeDescriptor* descriptor;
        int value;
        bool weaken;
        float modulation;
        float scale;
        int time;
    } cases[] = {
        {&mTime, 100, false, 0.0f, 0.0f, 100},
        {&mInner, 100, false, 0.0f, 1.0f, 1000},   // exp(ln 1000)
        {&mTime, 100, false, 0.0f, 1.0f, 1205},    // 2000 lies above the maximum
        {&mTime, 100, false, 0.0f, -1.0f, 0},      // 0.001 quanta
        {&mInner, 100, false, 0.0f, -1.0f, 10},    // 0.001 lies below the minimum
        {&mInner, 100, false, 0.0f, 0.5f, 316},    // halfway between 100 and 1000 in logarithm
        {&mInner, 100, true, kOctave, 0.5f, 316},  // modulation ignored from 0.25
        {&mInner, 100, true, kOctave, 0.125f, 189},  // 133.35 by half an octave
        {&mInner, 100, false, kOctave, 0.125f, 267}, // 133.35 by an octave
        {&mInner, 100, true, kOctave, -0.5f, 10},  // 0.32 lengthened from the minimum base
        {&mTime, 1000, false, kOctave, 1.0f, 1205},
        {&mTime, 0, false, 0.0f, 0.5f, 100},        // from the minimum base 5 halfway to 2000
        // A time of 0 without a minimum base scales up from 0.001 quanta.
        {&mNoBase, 0, false, 0.0f, 1.0f, 1000},
        {&mNoBase, 0, false, 0.0f, 0.5f, 1},        // halfway between 0.001 and 1000 in logarithm
        {&mNoBase, 0, false, 0.0f, 0.75f, 32},
        {&mNoBase, 0, false, kOctave, 0.75f, 63},   // 31.6 by an octave
        {&mNoBase, 0, false, 0.0f, 0.0f, 0},
        {&mNoBase, 0, false, 0.0f, -1.0f, 0},
        {&mNoBase, 100, false, 0.0f, 0.5f, 316},    // a positive time scales from itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.descriptor->GetName() << " " << c.value << " weaken " << c.weaken
                                        << " by " << c.modulation << " scale " << c.scale);
        IntParameter parameter;
        parameter.Initialize("Time", const_cast<TimeDescriptor*>(c.descriptor),
                             ParameterValue(std::int32_t{c.value}), 1);
        parameter.AddChildObject(new FixedModulation(Float4(c.modulation)));
        // Here the modulation is passed as a number. The call for a lane below takes it from the
        // attached FixedModulation instead and must reach the same time; lane 2 is as good as
        // another, as the lanes are equal.
        const int time = c.descriptor->GetScaledModulatedTime(parameter, c.weaken, c.modulation, c.scale);
        EXPECT_EQ(time, c.time);
        EXPECT_GE(time, c.descriptor->GetMinimumInt());
        EXPECT_LE(time, c.descriptor->GetMaximumInt());
        EXPECT_EQ(c.descriptor->GetScaledModulatedTimeOfLane(parameter, Voices(), 2, c.weaken, c.scale), c.time);
    }
}

// 750 quanta per second from 0 to 60 s, modulated from 0.001 s up to 60 s:
// the step time of the vector envelope.
class StepTimeTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    TimeDescriptor mStep{"Step Time", true, 0.0f, 60.0f, 0.0f, 60.0f, 0.001f, 750.0f};
    // Below one second: shown in milliseconds.
    TimeDescriptor mShort{"Short Time", false, 0.0f, 0.5f, 0.0f, 0.5f, 0.001f, 750.0f};
};

TEST_F(StepTimeTest, RangeAndModulationMembers)
{
    // Limits are given in seconds and kept in quanta: 60 × 750 = 45000 and 0.001 × 750 = 0.75. The
    // minimum base is compared exactly, so the expected number includes the float error of that
    // product.
    EXPECT_EQ(mStep.GetMinimumInt(), 0);
    EXPECT_EQ(mStep.GetMaximumInt(), 45000);
    EXPECT_EQ(mStep.GetMinimumBase(), 0.75000006f);
    EXPECT_FLOAT_EQ(mStep.GetUpperScalingLimitLog(), std::log(45000.0f));
    // The lower scaling limit was given as 0, whose logarithm would be minus infinity. The limit
    // in use is 0.001 s, or 0.75 quanta, which keeps the logarithm finite.
    EXPECT_FLOAT_EQ(mStep.GetLowerScalingLimitLog(), std::log(0.75000006f));
    // floor(100 × log2 0.001) and ceil(100 × log2 60).
    EXPECT_EQ(mStep.GetModulationRangeMinimum(), -997);
    EXPECT_EQ(mStep.GetModulationRangeMaximum(), 591);

    // The cast confirms the concrete type, with base 2 and 100 steps per octave, and gives access
    // to GetExponentFactor. It yields null on another type, hence the assertion before the first
    // use.
    auto* intensity = dynamic_cast<ExponentialModulationIntensityParameterDescriptor<2, 100>*>(
        mStep.GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(intensity->GetID(), mStep.GetID() + 1);
    EXPECT_STREQ(intensity->GetName(), "Step Time Modulation Intensity");
    // The intensity can span the whole modulation range in both directions: 591 + 997 = 1588. The
    // magnitude, which is the full scale for modulation sums, is the larger of the two ends, 997.
    EXPECT_EQ(intensity->GetMinimumInt(), -1588);
    EXPECT_EQ(intensity->GetMaximumInt(), 1588);
    EXPECT_EQ(intensity->GetMagnitude(), 997);
    EXPECT_EQ(intensity->GetCoarseStepSize(), 100);
    EXPECT_EQ(intensity->GetUnitText(), "");
    // This is ln 2 / 100, so exp(factor × 100) is a doubling.
    EXPECT_FLOAT_EQ(intensity->GetExponentFactor(), 0.0069314716f);

    EXPECT_FALSE(mShort.CanModulate());
    EXPECT_EQ(mShort.GetMaximumInt(), 375);
}

TEST_F(StepTimeTest, ModulatedOverAnOctave)
{
    // The full scale is 997 here, not 1024, so the octave has to be worked out anew instead of
    // using kOctave.
    const float octave = 100.0f / 997.0f;
    const struct {
        int value;
        float modulation;
        int time;
    } cases[] = {
        {750, octave, 1500},  {750, -octave, 375},   // one second, an octave either way
        {0, octave, 2},       {0, -octave, 0},       // lengthening starts from 0.75 quanta
        {45000, octave, 45000},                      // never beyond 60 s
        {1, -2.0f * octave, 0},                      // 0.25 quanta
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " by " << c.modulation);
        IntParameter parameter;
        parameter.Initialize("Time", &mStep, ParameterValue(std::int32_t{c.value}), 1);
        parameter.AddChildObject(new FixedModulation(Float4(c.modulation)));
        EXPECT_EQ(mStep.GetModulatedTime(parameter, Voices(), 1), c.time);
        EXPECT_EQ(Lanes(mStep.GetModulatedTimes(parameter, Voices())),
                  (std::array<std::int32_t, 4>{c.time, c.time, c.time, c.time}));
    }
}

TEST_F(StepTimeTest, Texts)
{
    // A time in seconds has four decimals, one in milliseconds has one. A quantum is 1/750 s, so
    // one quantum reads 0.0013 in seconds and 1.3 in milliseconds.
    const struct {
        const TimeDescriptor* descriptor;
        int value;
        const char* text;
    } cases[] = {
        {&mStep, 750, "1.0000"},  {&mStep, 1, "0.0013"},     {&mStep, 0, "0.0000"},
        {&mStep, 45000, "60.0000"}, {&mStep, 50000, "60.0000"}, // clipped first
        {&mShort, 3, "4.0"},      {&mShort, 1, "1.3"},        {&mShort, 375, "500.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.descriptor->GetName() << " " << c.value);
        EXPECT_EQ(c.descriptor->ConvertValueToText(ParameterValue(std::int32_t{c.value})), c.text);
    }
    EXPECT_EQ(mStep.GetUnitText(), "sec");
    EXPECT_EQ(mShort.GetUnitText(), "ms");
}

TEST_F(StepTimeTest, Parse)
{
    // Parsing accepts surrounding spaces and a comma as decimal sign, takes the number in the
    // descriptor's own unit and rounds to the nearest quantum. "0.0013" is 0.975 quanta and
    // becomes 1, so the rounded text of one quantum still reads back correctly. For the short
    // time, 250 ms is 187.5 quanta and becomes 188. Numbers outside the range are clipped, and
    // text without a number gives 0.
    const struct {
        const TimeDescriptor* descriptor;
        const char* text;
        int value;
    } cases[] = {
        {&mStep, "1", 750},       {&mStep, " 0.5 ", 375},  {&mStep, "0,5", 375},  {&mStep, "1.0000", 750},
        {&mStep, "0.0013", 1},    {&mStep, "61", 45000},   {&mStep, "-1", 0},     {&mStep, "abc", 0},
        {&mStep, "", 0},          {&mShort, "4", 3},        {&mShort, "250", 188}, {&mShort, "1,5", 1},
        {&mShort, "900", 375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.descriptor->GetName() << " '" << c.text << "'");
        const ParameterValue value = c.descriptor->ConvertTextToValue(c.text);
        ASSERT_EQ(value.GetType(), ParameterValue::INT);
        EXPECT_EQ(value.GetAsInt(), c.value);
    }
}

TEST_F(StepTimeTest, Storage)
{
    // Stored values are seconds as floats, so they do not depend on the number of quanta per
    // second. Values beyond the maximum are clipped before they are converted.
    const struct {
        int value;
        float stored;
    } toStorage[] = {{750, 1.0f}, {375, 0.5f}, {45000, 60.0f}, {0, 0.0f}, {1, 1.0f / 750.0f}, {60000, 60.0f}};
    for (const auto& c : toStorage) {
        SCOPED_TRACE(c.value);
        const ParameterValue stored = mStep.ConvertValueToStorage(ParameterValue(std::int32_t{c.value}));
        ASSERT_EQ(stored.GetType(), ParameterValue::FLOAT);
        EXPECT_EQ(stored.GetAsFloat(), c.stored);
    }
    const struct {
        ParameterValue stored;
        int value;
    } fromStorage[] = {
        {ParameterValue(1.0f), 750},         {ParameterValue(0.0013333334f), 1}, {ParameterValue(100.0f), 45000},
        {ParameterValue(-3.0f), 0},          {ParameterValue(std::int32_t{7}), 0},
        {ParameterValue(std::nanf("")), 0},  {ParameterValue(1.0e30f), 45000},
    };
    for (const auto& c : fromStorage) {
        SCOPED_TRACE(c.stored.GetAsFloat());
        const ParameterValue value = mStep.ConvertValueFromStorage(c.stored);
        ASSERT_EQ(value.GetType(), ParameterValue::INT);
        EXPECT_EQ(value.GetAsInt(), c.value);
    }
}

TEST(ExponentialModulationIntensityTest, TextsParseAndStorage)
{
    using Intensity = ExponentialModulationIntensityParameterDescriptor<2, 100>;
    const Intensity::TextConverter& text = Intensity::GetSharedTextConverter();
    // The text shows the factor 2^(value / 100): 50 is half an octave, or the square root of 2,
    // and 1200 is twelve octaves, or 4096. The number of decimals varies with the factor, and the
    // neutral factor is marked as off.
    const struct {
        int value;
        const char* text;
    } texts[] = {{0, "x1.0000 (Off)"}, {100, "x2.000"}, {-100, "x0.5000"}, {50, "x1.4142"},
                 {1200, "x4096.0"},    {-997, "x0.0009971"}};
    for (const auto& c : texts)
        EXPECT_EQ(text.ConvertValueToText(c.value), c.text) << c.value;

    // The leading x is optional and may be upper case, and text after the number is ignored, so
    // the "(Off)" form reads back. A factor of zero or below has no logarithm and gives 0, the
    // neutral intensity, as does unreadable text.
    const struct {
        const char* text;
        int value;
    } parses[] = {{"x2", 100},  {"2,0", 100}, {" X0.5 ", -100}, {"x1.4142", 50}, {"x1.0000 (Off)", 0},
                  {"abc", 0},   {"x0", 0},    {"-2", 0},        {"4096", 1200}};
    for (const auto& c : parses)
        EXPECT_EQ(text.ConvertTextToValue(c.text), c.value) << c.text;

    const Intensity::StorageConverter& storage = Intensity::GetSharedStorageConverter();
    EXPECT_EQ(storage.ConvertValueToStorage(ParameterValue(std::int32_t{100})).GetAsFloat(), 2.0f);
    EXPECT_EQ(storage.ConvertValueToStorage(ParameterValue(std::int32_t{-100})).GetAsFloat(), 0.5f);
    EXPECT_EQ(storage.ConvertValueToStorage(ParameterValue(std::int32_t{0})).GetAsFloat(), 1.0f);
    // The stored factor is a float, yet rounding the logarithm to the nearest step recovers the
    // integer: neighbouring steps differ by about 0.7 percent, far more than the error of a float.
    // The list includes both ends of the step time's intensity range.
    for (int value : {-1588, -997, -1, 0, 1, 50, 591, 1588}) {
        const ParameterValue stored = storage.ConvertValueToStorage(ParameterValue(std::int32_t{value}));
        EXPECT_EQ(storage.ConvertValueFromStorage(stored).GetAsInt(), value) << "round trip of " << value;
    }
    // A factor of 4 is two octaves, so 200. Factors without a logarithm and values of integer type
    // fall back to 0, even the integer 2, which as a float would give 100.
    EXPECT_EQ(storage.ConvertValueFromStorage(ParameterValue(4.0f)).GetAsInt(), 200);
    EXPECT_EQ(storage.ConvertValueFromStorage(ParameterValue(-1.0f)).GetAsInt(), 0);
    EXPECT_EQ(storage.ConvertValueFromStorage(ParameterValue(0.0f)).GetAsInt(), 0);
    EXPECT_EQ(storage.ConvertValueFromStorage(ParameterValue(std::int32_t{2})).GetAsInt(), 0);
}

} // namespace MultiplicativelyModulatedQuantizedTimeParameterDescriptorTests
} // namespace Quorvane
