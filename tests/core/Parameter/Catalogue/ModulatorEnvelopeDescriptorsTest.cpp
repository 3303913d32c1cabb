/*
 * Checks the envelope and modulator descriptors of the catalogue, mostly through one table with a
 * row for each descriptor. The parameterised test fetches the descriptor of its row and hands the
 * row's lists to the shared helpers for definition, text, parsing and storage. The separate tests
 * cover what does not fit a row: the order of the ids, agreement with the protobuf messages,
 * intensity ranges and control tapers. They all read the same shared descriptor set and change
 * nothing in it.
 */
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/DescriptorChecks.h"

#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterDescriptorMap.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Quorvane {
namespace ModulatorEnvelopeDescriptorsTests {

using namespace TestSupport;

struct DescriptorCase {
    const char* label;
    // A function and not a pointer to the descriptor, so that filling the table does not touch the
    // catalogue; the getter runs when the test does.
    const ParameterDescriptor* (*get)();
    const char* name;
    int minimum;
    int maximum;
    int coarseStep;
    // When true, the test also demands an intensity descriptor with the next id and a name derived
    // from this one.
    bool modulatable;
    const char* unit;
    // Value and expected text. For the type lists a value outside the range, such as 10 or -1,
    // gives an empty text.
    std::vector<TextCase> texts;
    // Text and expected value. Numbers are rounded and clamped, so for the EG curve 2.6 gives 3
    // and 12 gives 10. List entries must match in case: LFO gives 1 but lfo gives 0.
    std::vector<ParseCase> parses;
    // Value and the integer written to storage. For the modulator types the two differ: the sixth
    // type is stored as 42.
    std::vector<IntStoreCase> intStores;
    // Stored integer and the value read from it. A number that belongs to no list entry falls back
    // to 0, as 41 does for the modulator types, whereas Loop Repeat clamps 300 to 127.
    std::vector<IntReadCase> intReads;
    std::vector<FloatStoreCase> floatStores;
    // Stored float and the value read from it. The row for the common modulator type expects 71.0
    // to read as 0, although the integer 71 reads as 9: the type of the stored value counts as
    // well as its number.
    std::vector<FloatReadCase> floatReads;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.label; }

class ModulatorEnvelopeDescriptorsTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ModulatorEnvelopeDescriptorsTest, MatchesItsDefinition)
{
    const DescriptorCase& c = GetParam();
    // Bound by reference, because the lookup in the map below is compared by address and a copy
    // would fail it.
    const ParameterDescriptor& d = *c.get();
    ExpectDefinition(d, c.name, c.minimum, c.maximum, c.coarseStep, c.modulatable, c.unit);
    EXPECT_EQ(ParameterDescriptorMap::GetInstance().Find(d.GetID()), &d);
    // The ASSERT leaves the test when the intensity is missing, since the following lines
    // dereference it.
    if (c.modulatable) {
        ASSERT_NE(d.GetModulationIntensityDescriptor(), nullptr);
        EXPECT_EQ(d.GetModulationIntensityDescriptor()->GetID(), d.GetID() + 1);
        EXPECT_EQ(std::string(d.GetModulationIntensityDescriptor()->GetName()),
                  std::string(c.name) + " Modulation Intensity");
    }
    ExpectTexts(d, c.texts);
    ExpectParses(d, c.parses);
    ExpectIntStores(d, c.intStores);
    ExpectIntReads(d, c.intReads);
    ExpectFloatStores(d, c.floatStores, false);
    ExpectFloatReads(d, c.floatReads);
}

// The members have different classes, so each lambda casts to the common base. Having no captures,
// it converts to the plain function pointer in the row.
#define D(member) [] { return static_cast<const ParameterDescriptor*>(&GetModulatorEnvelopeDescriptors().member); }

// The step time counts 750ths of a second: 750 shows as 1.0000, 1 as 0.0013, and 45000 is 60
// seconds. Typing 75 would give 56250 and is clamped to 45000. In the level rows, PanOutput Level
// has a maximum of 0, which is why +6, 6,5 and a stored 6.04 all end at 0. Texts with a fixed
// wording, such as 0 (linear), also have to parse back to their value.
const DescriptorCase kCases[] = {
    {"CommonModulatorType", D(commonModulatorType), "Common Modulator Type", 0, 9, 1, false, "",
     {{0, "Off"}, {3, "ADSR"}, {6, "Step Sequencer"}, {9, "Vector EG"}},
     {{"Modulation Processor", 8}, {"LFO", 1}, {"lfo", 0}, {"Unknown", 0}},
     {{0, 0}, {1, 10}, {2, 20}, {3, 21}, {4, 30}, {5, 31}, {6, 42}, {7, 50}, {8, 60}, {9, 71}},
     {{0, 0}, {41, 0}, {71, 9}, {70, 0}, {42, 6}, {-1, 0}},
     {},
     {{71.0f, 0}}},
    {"VoiceModulatorType", D(voiceModulatorType), "Voice Modulator Type", 0, 9, 1, false, "",
     {{1, "LFO"}, {7, "Number Generator"}, {9, "Vector EG"}, {10, ""}, {-1, ""}},
     {{"Key Track", 4}, {"Note Table", 5}},
     {{2, 20}, {9, 71}},
     {{0, 0}, {41, 0}, {71, 9}, {31, 5}},
     {},
     {}},
    {"EGCurve", D(egCurve), "EG Curve", 0, 10, 1, true, "",
     {{3, "3"}, {0, "0 (linear)"}, {10, "10 (exp/log)"}, {9, "9"}},
     {{"7", 7}, {"12", 10}, {"2.6", 3}, {"-1", 0}, {"10 (exp/log)", 10}, {"0 (linear)", 0}},
     {},
     {},
     {{3, 3.0f}, {10, 10.0f}},
     {{4.4f, 4}, {11.0f, 10}}},
    {"EGUnipolarExtendedLevel", D(egUnipolarExtendedLevel), "EG UnipolarExtendedLevel", 0, 100, 1, true, "",
     {{50, "50"}, {100, "100"}},
     {{"+25", 25}, {"-5", 0}},
     {},
     {},
     {{50, 50.0f}},
     {{100.0f, 100}, {150.0f, 100}}},
    {"EGLevelBipolar", D(egLevelBipolar), "EG Level Bipolar", -100, 100, 1, true, "",
     {{25, "+25"}, {-25, "-25"}, {0, "0"}, {-100, "-100"}},
     {{"+25", 25}, {"-250", -100}},
     {},
     {},
     {{-25, -25.0f}},
     {{-100.0f, -100}}},
    {"VolumeMode", D(vectorEGVolumeMode), "Volume Mode", 0, 1, 1, false, "",
     {{0, "Loud"}, {1, "Smooth"}},
     {{"Smooth", 1}},
     {{1, 1}},
     {{1, 1}, {5, 0}},
     {},
     {}},
    {"LoopType", D(vectorEGLoopType), "Loop Type", 0, 4, 1, false, "",
     {{0, "0->3"}, {2, "2->3"}, {3, "0<->3"}, {4, "1<->3"}},
     {{"1<->3", 4}, {"1->3", 1}},
     {{4, 4}, {3, 3}},
     {{4, 4}, {9, 0}},
     {},
     {}},
    {"LoopRepeat", D(vectorEGLoopRepeat), "Loop Repeat", 0, 127, 1, true, "",
     {{0, "Off"}, {5, "5"}, {126, "126"}, {127, "Inf"}},
     {{"12", 12}, {"200", 127}},
     {{12, 12}},
     {{300, 127}},
     {},
     {}},
    {"VectorEGModes", D(vectorEGModes), "Modes", 0, 1, 1, false, "",
     {{0, "Time"}, {1, "Tempo"}},
     {{"Tempo", 1}},
     {{1, 1}},
     {{1, 1}, {2, 0}},
     {},
     {}},
    {"VectorEGStepTime", D(vectorEGStepTime), "RSG Step Time", 0, 45000, 1, true, "sec",
     {{750, "1.0000"}, {1, "0.0013"}, {45000, "60.0000"}, {0, "0.0000"}},
     {{"1", 750}, {"0.5", 375}, {"60", 45000}, {"75", 45000}, {"-2", 0}, {"abc", 0}},
     {},
     {},
     {{750, 1.0f}, {45000, 60.0f}, {375, 0.5f}},
     {{1.0f, 750}, {61.0f, 45000}, {0.0013333334f, 1}}},
    // The level edge cases of the gain descriptors.
    {"PanOutputLevel", D(panOutputLevel), "PanOutput Level", -850, 0, 10, true, "dB",
     {{-850, "-Inf"}, {-849, "-84.9"}, {0, "0.0"}, {-60, "-6.0"}, {-125, "-12.5"}},
     {{" -inf ", -850}, {"-Inf", -850}, {"-INF", -850}, {"+6", 0}, {"6,5", 0}, {"loud", 0}, {"-90", -850},
      {"-12.5", -125}, {"-84.9", -849}},
     {},
     {},
     {{-850, -1000.0f}, {-849, -84.9f}, {0, 0.0f}, {-60, -6.0f}},
     {{-1000.0f, -850}, {-90.0f, -850}, {-85.0f, -850}, {-84.9f, -849}, {6.04f, 0}, {-6.04f, -60}}},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, ModulatorEnvelopeDescriptorsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ModulatorEnvelopeDescriptorsExtraTest, AmpEGModulationSource)
{
    EXPECT_STREQ(GetModulatorEnvelopeDescriptors().ampEG.GetName(), "Amp EG");
}

TEST(ModulatorEnvelopeDescriptorsExtraTest, IdsFollowThePartsOrder)
{
    // The list spells out the expected sequence of ids. A descriptor added in the middle shifts
    // the ids of those after it and needs its place here.
    const ModulatorEnvelopeDescriptors& d = GetModulatorEnvelopeDescriptors();
    // Each modulatable descriptor is directly followed by its intensity.
    const ParameterDescriptor* const order[] = {
        &d.commonModulatorType,
        &d.voiceModulatorType,
        &d.egCurve,
        d.egCurve.GetModulationIntensityDescriptor(),
        &d.egUnipolarExtendedLevel,
        d.egUnipolarExtendedLevel.GetModulationIntensityDescriptor(),
        &d.egLevelBipolar,
        d.egLevelBipolar.GetModulationIntensityDescriptor(),
        &d.vectorEGVolumeMode,
        &d.vectorEGLoopType,
        &d.vectorEGLoopRepeat,
        d.vectorEGLoopRepeat.GetModulationIntensityDescriptor(),
        &d.vectorEGModes,
        &d.vectorEGStepTime,
        d.vectorEGStepTime.GetModulationIntensityDescriptor(),
        &d.panOutputLevel,
        d.panOutputLevel.GetModulationIntensityDescriptor(),
    };
    // Each id is measured from the first one, not from its neighbour: Loop Repeat, at index 10,
    // must have the first id plus 10. After a gap, the later entries therefore fail too, and the
    // first failure marks the spot.
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_EQ(order[i]->GetID(), order[0]->GetID() + i) << order[i]->GetName();
}

TEST(ModulatorEnvelopeDescriptorsExtraTest, ModulatorTypesAreTheModulatorMessagesChoices)
{
    using M = ZarnProtocolMessage::Modulator;
    // The index is the value the descriptor works with, and the entry is the field number protobuf
    // reports for the chosen member of the message. The loop runs to kModulatorTypeCount, so a new
    // type needs an entry here at the same position.
    const int cases[] = {M::MODULATOR_TYPE_NOT_SET, M::kLfo,          M::kEg,
                         M::kAdsr,                  M::kKeyTrack,     M::kNoteTable,
                         M::kStepSequencer,         M::kNumberGenerator, M::kModulationProcessor,
                         M::kClassicVectorEg};
    for (int i = 0; i < kModulatorTypeCount; ++i)
        EXPECT_EQ(kModulatorTypeStoredNumbers[static_cast<std::size_t>(i)], cases[i]) << kModulatorTypeTexts[i];
}

TEST(ModulatorEnvelopeDescriptorsExtraTest, VectorEGListsStoreTheMessageEnums)
{
    const ModulatorEnvelopeDescriptors& d = GetModulatorEnvelopeDescriptors();
    // Turns a list index into its stored integer, to be compared with the generated enum
    // constants. Renumbering an enum in the message then fails here, where a plain number would
    // not notice.
    const auto stored = [](const ParameterDescriptor& descriptor, int value) {
        return descriptor.ConvertValueToStorage(ParameterValue(std::int32_t{value})).GetAsInt();
    };
    EXPECT_EQ(stored(d.vectorEGVolumeMode, 1), ZarnProtocolMessage::ClassicVectorEG_VolumeMode_VOLUME_MODE_SMOOTH);
    EXPECT_EQ(stored(d.vectorEGLoopType, 0), ZarnProtocolMessage::ClassicVectorEG_LoopType_LOOP_TYPE_0TO3_FORWARD);
    EXPECT_EQ(stored(d.vectorEGLoopType, 4),
              ZarnProtocolMessage::ClassicVectorEG_LoopType_LOOP_TYPE_1TO3_FORWARDBACKWARD);
    EXPECT_EQ(stored(d.vectorEGModes, 1), ZarnProtocolMessage::SEQUENCE_MODE_TEMPO);
}

TEST(ModulatorEnvelopeDescriptorsExtraTest, UnipolarLevelIntensityReaches150Percent)
{
    const ModulationIntensityParameterDescriptor* intensity =
        GetModulatorEnvelopeDescriptors().egUnipolarExtendedLevel.GetModulationIntensityDescriptor();
    // The cast gives null if the intensity is of another class, so this checks its exact family as
    // well as its presence.
    ASSERT_NE(dynamic_cast<const EGUnipolarExtendedLevelModulationIntensityParameterDescriptor*>(intensity), nullptr);
    // The range is wider than the magnitude: intensities run to 150 either way while the magnitude
    // stays at 100. Parsing clamps to the wider range, so -200 becomes -150.
    EXPECT_EQ(intensity->GetMinimumInt(), -150);
    EXPECT_EQ(intensity->GetMaximumInt(), 150);
    EXPECT_EQ(intensity->GetMagnitude(), 100);
    EXPECT_EQ(intensity->ConvertTextToValue("-200").GetAsInt(), -150);

    // The bipolar level's intensity is a plain one: twice its range.
    const ModulationIntensityParameterDescriptor* bipolar =
        GetModulatorEnvelopeDescriptors().egLevelBipolar.GetModulationIntensityDescriptor();
    // The level spans 100 - (-100) = 200, enough for an intensity to carry it from one end to the
    // other.
    EXPECT_EQ(bipolar->GetMinimumInt(), -200);
    EXPECT_EQ(bipolar->GetMaximumInt(), 200);
}

TEST(ModulatorEnvelopeDescriptorsExtraTest, StepTimeModulationAndQuantizedMembers)
{
    const RhythmicStepGeneratorDurationParameterDescriptor& step = GetModulatorEnvelopeDescriptors().vectorEGStepTime;
    EXPECT_EQ(step.GetQuantaPerSecond(), 750.0f);
    // This is 0.001 seconds times 750 in float arithmetic, which does not come out as exactly
    // 0.75. The base must be above zero, although the descriptor's minimum is 0, because its
    // logarithm is the lower scaling limit.
    EXPECT_EQ(step.GetMinimumBase(), 0.75000006f);
    EXPECT_FLOAT_EQ(step.GetLowerScalingLimitLog(), std::log(0.75000006f));
    EXPECT_FLOAT_EQ(step.GetUpperScalingLimitLog(), std::log(45000.0f));
    auto* intensity = dynamic_cast<const ExponentialModulationIntensityParameterDescriptor<2, 100>*>(
        step.GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    // The natural logarithm of 2 divided by 100, so that 100 units make one doubling.
    EXPECT_FLOAT_EQ(intensity->GetExponentFactor(), 0.0069314716f);
    // Hundredths of an octave: from 0.001 s (-997) to 60 s (591).
    EXPECT_EQ(intensity->GetMagnitude(), 997);
    // The whole way between the two ends is 997 + 591 = 1588, and it is allowed in both
    // directions.
    EXPECT_EQ(intensity->GetMinimumInt(), -1588);
    EXPECT_EQ(intensity->GetMaximumInt(), 1588);
    // A hundred units are one octave and double the time; zero units multiply by one, which the
    // text marks as off.
    EXPECT_EQ(intensity->ConvertValueToText(ParameterValue(std::int32_t{100})), "x2.000");
    EXPECT_EQ(intensity->ConvertValueToText(ParameterValue(std::int32_t{0})), "x1.0000 (Off)");
}

TEST(ModulatorEnvelopeDescriptorsExtraTest, StepTimeTaperPoints)
{
    const RhythmicStepGeneratorDurationParameterDescriptor& step = GetModulatorEnvelopeDescriptors().vectorEGStepTime;
    ASSERT_NE(step.GetControlTaper(), nullptr);
    // Equal quarters of the travel cover growing stretches of time: 270 is 0.36 seconds, 1485 is
    // 1.98, 7650 is 10.2 and 45000 is 60.
    const struct {
        float position;
        int value;
    } points[] = {{0.0f, 0}, {0.25f, 270}, {0.5f, 1485}, {0.75f, 7650}, {1.0f, 45000}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.position);
        // Asked with quantising off and then on, the control must give the same value at a break
        // point; otherwise the named points could not be reached in both modes.
        EXPECT_EQ(step.ConvertControlPositionToValue(false, p.position, 1.0f).GetAsInt(), p.value);
        EXPECT_EQ(step.ConvertControlPositionToValue(true, p.position, 1.0f).GetAsInt(), p.value);
        EXPECT_FLOAT_EQ(step.ConvertValueToControlPosition(ParameterValue(std::int32_t{p.value})), p.position);
    }
    // Between points the control is linear: halfway from 1485 to 7650.
    EXPECT_EQ(step.ConvertControlPositionToValue(false, 0.625f, 1.0f).GetAsInt(), 4568);
    // The way back uses the same straight segments. 750 lies 480 above 270, in a segment 1485 -
    // 270 = 1215 high, so it sits 480/1215 into the second quarter, at about 0.349.
    EXPECT_FLOAT_EQ(step.ConvertValueToControlPosition(ParameterValue(std::int32_t{750})),
                    0.25f + 0.25f * 480.0f / 1215.0f);
}

TEST(ModulatorEnvelopeDescriptorsExtraTest, PanOutputLevelTaperAndCoarseSteps)
{
    const MinusInfinityGainDecibelParameterDescriptor& level = GetModulatorEnvelopeDescriptors().panOutputLevel;
    // The same points as for a gain descriptor whose maximum is 0 dB.
    const struct {
        float position;
        int value;
    } points[] = {{0.0f, -850}, {0.15f, -400}, {0.85f, -60}, {1.0f, 0}};
    for (const auto& p : points) {
        EXPECT_EQ(level.ConvertControlPositionToValue(false, p.position, 1.0f).GetAsInt(), p.value) << p.position;
        EXPECT_FLOAT_EQ(level.ConvertValueToControlPosition(ParameterValue(std::int32_t{p.value})), p.position);
    }
    EXPECT_EQ(level.ApplyRelativeSteps(ParameterValue(std::int32_t{-850}), 1, true).GetAsInt(), -840);
    // Modulation starts 150 below the smallest value of -850, so the magnitude of 1000 reaches
    // from there up to the maximum of 0.
    EXPECT_EQ(level.GetModulationRangeMinimum(), -1000);
    EXPECT_EQ(level.GetModulationIntensityDescriptor()->GetMagnitude(), 1000);
    EXPECT_EQ(level.GetModulationIntensityDescriptor()->ConvertValueToText(ParameterValue(std::int32_t{1000})),
              "+100.0");
}

#undef D
} // namespace ModulatorEnvelopeDescriptorsTests
} // namespace Quorvane
