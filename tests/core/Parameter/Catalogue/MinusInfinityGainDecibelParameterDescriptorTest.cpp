/*
 * Takes a gain descriptor through text, parsing, storage, control taper and modulation, once for
 * each of four maxima. Values are integers in tenths of a decibel, and the minimum of -850 stands
 * for silence: it shows as -Inf and is stored as -1000.0 instead of -85.0. Each parameterised run
 * builds its own descriptor from the maximum in its case, so no state passes between runs. A
 * separate test builds one without modulation.
 */
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"

namespace Quorvane {
namespace MinusInfinityGainDecibelParameterDescriptorTests {

struct GainCase {
    const char* label;
    float maximumDb;
    int maximum;
    // Control position and value of every breakpoint of the taper.
    std::vector<std::pair<float, int>> taper;
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.label; }

class MinusInfinityGainDecibelTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(MinusInfinityGainDecibelTest, TextsParseStorageAndTaper)
{
    const GainCase& c = GetParam();
    const MinusInfinityGainDecibelParameterDescriptor gain("Gain", true, c.maximumDb);
    EXPECT_EQ(gain.GetMinimumInt(), -850);
    EXPECT_EQ(gain.GetMaximumInt(), c.maximum);
    EXPECT_EQ(gain.GetUnitText(), "dB");
    EXPECT_EQ(gain.GetCoarseStepSize(), 10);

    // The last entry lies below the minimum and still shows as silence. Zero carries no sign,
    // while positive values get a plus.
    const struct {
        int value;
        const char* text;
    } texts[] = {{-850, "-Inf"}, {-849, "-84.9"}, {0, "0.0"}, {-125, "-12.5"}, {-1000, "-Inf"}};
    for (const auto& t : texts)
        EXPECT_EQ(gain.ConvertValueToText(ParameterValue(std::int32_t{t.value})), t.text) << t.value;
    if (c.maximum >= 60) {
        EXPECT_EQ(gain.ConvertValueToText(ParameterValue(std::int32_t{60})), "+6.0");
    }

    // Results are clamped to the range, so +6 gives 60 or, where the maximum is 0, 0. The comma in
    // 6,5 is not a decimal point: the result is the maximum even when that is 240, as 65 dB would
    // give. Silence is matched without regard to case or outer blanks, but not with a unit behind
    // it.
    const struct {
        const char* text;
        int value;
    } parses[] = {{" -inf ", -850}, {"-Inf", -850}, {"\t-INF\n", -850}, {"+6", std::min(60, c.maximum)},
                  {"+6.0", std::min(60, c.maximum)},  {"6,5", c.maximum},  {"loud", 0},
                  {"-90", -850},    {"-84.9", -849},  {"-inf dB", 0}};
    for (const auto& p : parses)
        EXPECT_EQ(gain.ConvertTextToValue(p.text).GetAsInt(), p.value) << "'" << p.text << "'";

    const struct {
        int value;
        float stored;
    } stores[] = {{-850, -1000.0f}, {-849, -84.9f}, {0, 0.0f}, {-60, -6.0f}};
    for (const auto& s : stores) {
        const ParameterValue stored = gain.ConvertValueToStorage(ParameterValue(std::int32_t{s.value}));
        ASSERT_EQ(stored.GetType(), ParameterValue::FLOAT);
        EXPECT_EQ(stored.GetAsFloat(), s.stored) << s.value;
    }
    // Stored decibels are rounded to the nearest tenth, 6.04 to 60, and clamped at -850. The last
    // entry holds an integer where a float is expected and reads as 0.
    const struct {
        ParameterValue stored;
        int value;
    } reads[] = {{ParameterValue(-1000.0f), -850}, {ParameterValue(-90.0f), -850},
                 {ParameterValue(6.04f), std::min(60, c.maximum)}, {ParameterValue(-84.9f), -849},
                 {ParameterValue(std::int32_t{-60}), 0}};
    for (const auto& r : reads)
        EXPECT_EQ(gain.ConvertValueFromStorage(r.stored).GetAsInt(), r.value);

    for (const auto& [position, value] : c.taper) {
        EXPECT_EQ(gain.ConvertControlPositionToValue(false, position, 1.0f).GetAsInt(), value) << position;
        EXPECT_FLOAT_EQ(gain.ConvertValueToControlPosition(ParameterValue(std::int32_t{value})), position) << value;
    }

    // Modulation may bring silence up from -100.0 dB.
    const ModulationIntensityParameterDescriptor* intensity = gain.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(intensity->GetMagnitude(), 1000);
    // The range has to span from -1000 to the maximum, so a maximum of 60 gives a lowest intensity
    // of -1060.
    EXPECT_EQ(intensity->GetMinimumInt(), -1000 - c.maximum);
    EXPECT_EQ(intensity->ConvertValueToText(ParameterValue(std::int32_t{1000})), "+100.0");
    // A deep negative intensity is not taken for silence in storage.
    const ParameterValue deep = intensity->ConvertValueToStorage(ParameterValue(std::int32_t{-900}));
    EXPECT_EQ(intensity->ConvertValueFromStorage(deep).GetAsInt(), -900);

    // The step has the coarse size of 10, so one step up from silence skips -849 and lands on
    // -840.
    EXPECT_EQ(gain.ApplyRelativeSteps(ParameterValue(std::int32_t{-850}), 1, true).GetAsInt(), -840);
}

// The position of -6 dB moves down as the maximum grows: 0.85, 0.75, then 0.7. Above a maximum of
// 60, +6 dB sits at 0.95 and the last twentieth of the travel covers the rest.
const GainCase kGainCases[] = {
    {"ZeroDb", 0.0f, 0, {{0.0f, -850}, {0.15f, -400}, {0.85f, -60}, {1.0f, 0}}},
    {"SixDb", 6.0f, 60, {{0.0f, -850}, {0.15f, -400}, {0.75f, -60}, {1.0f, 60}}},
    {"TwelveDb", 12.0f, 120, {{0.0f, -850}, {0.1f, -400}, {0.7f, -60}, {0.95f, 60}, {1.0f, 120}}},
    {"TwentyFourDb", 24.0f, 240, {{0.0f, -850}, {0.1f, -400}, {0.7f, -60}, {0.95f, 60}, {1.0f, 240}}},
};

INSTANTIATE_TEST_SUITE_P(Maxima, MinusInfinityGainDecibelTest, ::testing::ValuesIn(kGainCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MinusInfinityGainDecibelExtraTest, WithoutModulation)
{
    const MinusInfinityGainDecibelParameterDescriptor gain("Program Volume Like", false, 0.0f);
    EXPECT_FALSE(gain.CanModulate());
    EXPECT_EQ(gain.GetModulationIntensityDescriptor(), nullptr);
}

} // namespace MinusInfinityGainDecibelParameterDescriptorTests
} // namespace Quorvane
