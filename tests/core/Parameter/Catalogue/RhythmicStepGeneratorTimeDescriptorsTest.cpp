/*
 * Checks descriptors whose integer values are times in quanta of 1/750 second. One parameterized
 * test takes a row of expected limits, texts, stored seconds and taper points and compares it with
 * the descriptor that the row's function returns; conversions run from value to text, from text to
 * value, and from value to storage and back. A separate test fixes how the ids of these
 * descriptors and their modulation intensities follow one another.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Parameter/Catalogue/ProgramPatchDescriptors.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"

namespace Quorvane {
namespace RhythmicStepGeneratorTimeDescriptorsTests {

struct TimeCase {
    const char* label;
    // A function rather than a pointer, so the table can be set up without fetching any
    // descriptor; the lookup happens when the test calls it.
    const MultiplicativelyModulatedQuantizedTimeParameterDescriptor* (*get)();
    const char* name;
    int minimum;
    int maximum;
    bool modulatable;
    // Hundredths of an octave.
    int modulationMinimum;
    // The limits in the table equal octaves measured from one second, rounded away from zero: 10 s
    // is log2(10) = 3.322 above, hence 333, and 1/750 s is log2(750) = 9.551 below, hence -956.
    int modulationMaximum;
    // ln of the upper time limit of scaling, in quanta.
    float upperScalingQuanta;
    std::vector<std::pair<int, const char*>> texts;
    std::vector<std::pair<const char*, int>> parses;
    // Value in quanta and the seconds written for it. A value outside the range is stored as the
    // nearest limit: 8000 is stored as 10.0 when the maximum is 7500.
    std::vector<std::pair<int, float>> stores;
    // Taper breakpoints (position, value); empty for none.
    std::vector<std::pair<float, int>> taper;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TimeCase.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.label; }

class StepGeneratorTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(StepGeneratorTimeTest, MatchesItsDefinition)
{
    const TimeCase& c = GetParam();
    const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& d = *c.get();
    EXPECT_STREQ(d.GetName(), c.name);
    EXPECT_EQ(d.GetMinimumInt(), c.minimum);
    EXPECT_EQ(d.GetMaximumInt(), c.maximum);
    EXPECT_EQ(d.GetUnitText(), "sec");
    EXPECT_EQ(d.GetQuantaPerSecond(), 750.0f);
    EXPECT_EQ(d.GetMinimumBase(), 0.75000006f);
    EXPECT_FLOAT_EQ(d.GetUpperScalingLimitLog(), std::log(c.upperScalingQuanta));
    // A minimum of 0 would have no finite logarithm, so the base of 0.75 quanta stands in for it;
    // a minimum of 1 is used as it is.
    EXPECT_FLOAT_EQ(d.GetLowerScalingLimitLog(), std::log(std::fmax(0.75000006f, static_cast<float>(c.minimum))));
    EXPECT_EQ(d.GetModulationRangeMinimum(), c.modulationMinimum);
    EXPECT_EQ(d.GetModulationRangeMaximum(), c.modulationMaximum);
    EXPECT_EQ(d.CanModulate(), c.modulatable);
    if (c.modulatable) {
        auto* intensity = dynamic_cast<const ExponentialModulationIntensityParameterDescriptor<2, 100>*>(
            d.GetModulationIntensityDescriptor());
        ASSERT_NE(intensity, nullptr);
        EXPECT_EQ(intensity->GetID(), d.GetID() + 1);
        // Wide enough to cross the whole range: 333 - (-997) = 1330, whereas the magnitude below
        // is the larger side alone, 997.
        EXPECT_EQ(intensity->GetMaximumInt(), c.modulationMaximum - c.modulationMinimum);
        EXPECT_EQ(intensity->GetMagnitude(), std::max(std::abs(c.modulationMinimum), std::abs(c.modulationMaximum)));
    }
    for (const auto& [value, text] : c.texts)
        EXPECT_EQ(d.ConvertValueToText(ParameterValue(std::int32_t{value})), text) << value;
    for (const auto& [text, value] : c.parses)
        EXPECT_EQ(d.ConvertTextToValue(text).GetAsInt(), value) << "'" << text << "'";
    for (const auto& [value, stored] : c.stores) {
        const ParameterValue s = d.ConvertValueToStorage(ParameterValue(std::int32_t{value}));
        ASSERT_EQ(s.GetType(), ParameterValue::FLOAT);
        EXPECT_EQ(s.GetAsFloat(), stored) << value;
        // Reading back gives the clamped value, not the one put in: 8000 returns as 7500.
        EXPECT_EQ(d.ConvertValueFromStorage(s).GetAsInt(), std::clamp(value, c.minimum, c.maximum)) << value;
    }
    if (c.taper.empty()) {
        EXPECT_EQ(d.GetControlTaper(), nullptr);
    } else {
        ASSERT_NE(d.GetControlTaper(), nullptr);
    }
    // Each point has to hold both ways: position 0.25 gives 45 quanta, and 45 gives 0.25 again.
    for (const auto& [position, value] : c.taper) {
        EXPECT_EQ(d.ConvertControlPositionToValue(false, position, 1.0f).GetAsInt(), value) << position;
        EXPECT_FLOAT_EQ(d.ConvertValueToControlPosition(ParameterValue(std::int32_t{value})), position) << value;
    }
}

using TimeDescriptor = MultiplicativelyModulatedQuantizedTimeParameterDescriptor;
// A captureless lambda converts to the plain function pointer in TimeCase.
#define RSG(member) [] { return static_cast<const TimeDescriptor*>(&GetRhythmicStepGeneratorDescriptors().member); }
#define PATCH(member) [] { return static_cast<const TimeDescriptor*>(&GetProgramPatchDescriptors().member); }

const TimeCase kCases[] = {
    {"StepTime", RSG(stepTime), "RSG Step Time", 0, 7500, true, -997, 333, 7500.0f,
     {{750, "1.0000"}, {7500, "10.0000"}, {1, "0.0013"}, {9000, "10.0000"}},
     {{"1", 750}, {"10", 7500}, {"11", 7500}, {"0,25", 188}, {"x", 0}},
     {{750, 1.0f}, {7500, 10.0f}, {8000, 10.0f}},
     {{0.0f, 0}, {0.25f, 45}, {0.5f, 247}, {0.75f, 1275}, {1.0f, 7500}}},
    // Never below one quantum.
    {"MasterDuration", RSG(masterDuration), "Master Duration ms", 1, 90000, true, -956, 691, 90000.0f,
     {{1, "0.0013"}, {90000, "120.0000"}, {0, "0.0013"}},
     {{"0", 1}, {"-5", 1}, {"120", 90000}, {"2", 1500}},
     {{1, 1.0f / 750.0f}, {90000, 120.0f}, {0, 1.0f / 750.0f}},
     {{0.0f, 1}, {0.25f, 540}, {0.5f, 2970}, {0.75f, 15300}, {1.0f, 90000}}},
    {"StepDuration", RSG(stepDuration), "Duration seconds", 0, 7500, true, -997, 333, 7500.0f,
     {{375, "0.5000"}, {0, "0.0000"}},
     {{"0.5", 375}, {"10.5", 7500}},
     {{375, 0.5f}},
     {{0.0f, 0}, {0.25f, 45}, {0.5f, 247}, {0.75f, 1275}, {1.0f, 7500}}},
    // 0 to 80 s; scaling up to 5 s (3750 quanta); no modulation.
    {"PatchDelayTime", PATCH(patchDelayTime), "Patch Delay Time", 0, 60000, false, -997, 633, 3750.0f,
     {{750, "1.0000"}, {60000, "80.0000"}, {3, "0.0040"}},
     {{"80", 60000}, {"100", 60000}, {"1,5", 1125}, {" 2 ", 1500}},
     {{60000, 80.0f}, {750, 1.0f}, {0, 0.0f}},
     {}},
};

// Labels become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Catalogue, StepGeneratorTimeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StepGeneratorTimeExtraTest, TimesTakeTheirPlaceInTheIdOrder)
{
    const RhythmicStepGeneratorDescriptors& rsg = GetRhythmicStepGeneratorDescriptors();
    // Each time descriptor, then its intensity, then the next row.
    EXPECT_EQ(rsg.masterDuration.GetID(), rsg.stepTime.GetID() + 2);
    EXPECT_EQ(rsg.masterBaseNoteMultiplier.GetID(), rsg.masterDuration.GetID() + 2);
    EXPECT_EQ(rsg.stepDuration.GetID(), rsg.stepBaseNoteMultiplier.GetID() + 2);
    EXPECT_EQ(rsg.stepTypes.GetID(), rsg.stepDuration.GetID() + 2);

    // Neither pitchTranspose nor patchDelayTime has an intensity descriptor, so the ids run on by
    // one.
    const ProgramPatchDescriptors& patch = GetProgramPatchDescriptors();
    EXPECT_EQ(patch.patchDelayTime.GetID(), patch.pitchTranspose.GetID() + 1);
    EXPECT_EQ(patch.keyFadeRange.GetID(), patch.patchDelayTime.GetID() + 1);
}

#undef RSG
#undef PATCH
} // namespace RhythmicStepGeneratorTimeDescriptorsTests
} // namespace Quorvane
