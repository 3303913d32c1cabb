/*
 * Checks the descriptors of many synthesis parameter groups, from arpeggiator to meters, against a
 * table of expected values. Each table row names one descriptor through a function and lists its
 * definition, shown texts, typed texts, stored integers and stored floats; the parameterized test
 * hands these to helper checks in turn. Further tests cover modulation ranges, id order, string
 * cutting, constants and a shared flag. Two fake registries feed the descriptors whose choices
 * come from a registered list, and those tests must withdraw the fake before it goes out of scope.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/DescriptorChecks.h"

#include "Parameter/Catalogue/ArpeggiatorDescriptors.h"
#include "Parameter/Catalogue/DescriptorCatalogue.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/ModulationProcessDescriptors.h"
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/ProgramPatchDescriptors.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"
#include "Parameter/Catalogue/VoiceAssignmentDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "SubRate/Fx/Descriptors/EffectAlgorithmRegistry.h"
#include "SubRate/VoiceModels/Descriptors/VoiceModelRegistry.h"

namespace Quorvane {
namespace SynthesisDescriptorsTests {

using namespace TestSupport;

// One row of expectations. Limits, coarse step and the values in the lists are in the descriptor's
// internal units, while unit is the descriptor's unit text. For the bus volume, -850 to 60 are
// tenths of a decibel, so 60 shows as "+6.0".
struct DescriptorCase {
    const char* label;
    const ParameterDescriptor* (*get)();
    const char* name;
    int minimum;
    int maximum;
    int coarseStep;
    bool modulatable;
    const char* unit;
    // Internal value, then the text shown. A value past the end may show as the limit, as 500 does
    // with "Inf" for a loop repeat ending at 101, or as an empty text, as 9 does for the process
    // type ending at 7.
    std::vector<TextCase> texts;
    // Typed text, then the resulting value after any limiting: "12" for EQ Q would be 120 tenths
    // and ends at the maximum of 100. The hundredths percentage reads as if a comma were absent,
    // so "0,12" counts as 12 and gives 1200.
    std::vector<ParseCase> parses;
    // Stored integer, then the value read from it. Stored numbers need not match list positions:
    // track type 13 reads as 2. The number 99 reads as 0 for the scale type and as 55 for the
    // shape, so no single fallback can be assumed.
    std::vector<IntReadCase> intReads;
    // Value, then the float written for it. The factor can differ from the one used for the text:
    // arpeggiator step pitch 150 shows "+1.50" yet is stored as 150.0. The lowest volume, shown as
    // "-Inf", is stored as -1000.0 and not as -85.0.
    std::vector<FloatStoreCase> floatStores;
};

// Gives test output the label instead of a raw dump of the row's bytes; GoogleTest finds it
// through the namespace of DescriptorCase.
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.label; }

class SynthesisDescriptorsTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(SynthesisDescriptorsTest, MatchesItsDefinition)
{
    const DescriptorCase& c = GetParam();
    const ParameterDescriptor& d = *c.get();
    ExpectDefinition(d, c.name, c.minimum, c.maximum, c.coarseStep, c.modulatable, c.unit);
    ExpectTexts(d, c.texts);
    ExpectParses(d, c.parses);
    ExpectIntReads(d, c.intReads);
    ExpectFloatStores(d, c.floatStores);
}

// The group getter is called inside a captureless lambda, which converts to the plain function
// pointer in the row. The Phase row spells its lambda out because its getter returns the
// descriptor itself instead of a group.
#define D(group, member) [] { return static_cast<const ParameterDescriptor*>(&group().member); }

// Rows also pin the format of texts: track tune shows a sign, "+50", but the relative note offset
// shows a plain "12". The bipolar wet/dry mix shows the amount and its remainder to 100, so 30 is
// "30:70" and -30 is "-30:70".
const DescriptorCase kCases[] = {
    // Arpeggiator.
    {"ArpResolution", D(GetArpeggiatorDescriptors, resolution), "Arp Resolution", 0, 7, 1, true, "",
     {{0, "1/32 triplet"}, {7, "1/4"}}, {{"1/8", 5}}, {{0, 7}, {42, 5}, {6, 0}}, {}},
    {"ArpMode", D(GetArpeggiatorDescriptors, mode), "Arp Mode", 0, 4, 1, false, "", {{4, "Random"}}, {},
     {{5, 0}, {3, 3}}, {}},
    {"ArpFlam", D(GetArpeggiatorDescriptors, flam), "Arp Flam", -99, 99, 1, false, "", {{-99, "-99"}, {5, "+5"}}, {},
     {}, {{5, 5.0f}}},
    {"ArpLength", D(GetArpeggiatorDescriptors, length), "Arp Length", 1, 64, 1, true, "", {{12, "12"}}, {}, {},
     {{1, 1.0f}}},
    {"ArpStepPitch", D(GetArpeggiatorDescriptors, stepPitch), "Arp Step Pitch", -4800, 4800, 100, false, "semitones",
     {{150, "+1.50"}, {-4800, "-48.00"}}, {{"1.5", 150}}, {}, {{150, 150.0f}}},
    {"ArpeggiatorType", D(GetArpeggiatorDescriptors, arpeggiatorType), "Arpeggiator Type", 0, 1, 1, false, "",
     {{1, "Standard"}}, {}, {{10, 1}, {3, 0}}, {}},
    // Tracks and programs.
    {"BusVolume", D(GetTrackProgramDescriptors, busVolume), "Volume", -850, 60, 10, true, "dB",
     {{-850, "-Inf"}, {60, "+6.0"}}, {}, {}, {{-60, -6.0f}}},
    {"TrackType", D(GetTrackProgramDescriptors, trackType), "Track Type", 0, 2, 1, false, "", {{2, "Aux"}}, {},
     {{13, 2}, {12, 0}, {11, 0}}, {}},
    {"TrackTune", D(GetTrackProgramDescriptors, trackTune), "Track Tune", -100, 100, 10, false, "cents",
     {{50, "+50"}}, {}, {}, {{50, 50.0f}}},
    {"VEGOutput", D(GetTrackProgramDescriptors, vectorEGOutputSelect), "VEG Output Select", 0, 4, 1, false, "",
     {{0, "X+"}}, {}, {{0, 4}, {77, 4}, {1, 0}}, {}},
    {"MacroType", D(GetTrackProgramDescriptors, assignableMacroType), "Assignable Macro Type", 0, 3, 1, false, "",
     {{1, "Continuous (+)"}}, {}, {{3, 1}, {1, 3}}, {}},
    {"RandomPitch", D(GetTrackProgramDescriptors, programRandomPitch), "Program Random Pitch", 0, 500, 100, false,
     "cents", {{125, "12.5"}}, {}, {}, {{125, 12.5f}}},
    {"ProgramVolume", D(GetTrackProgramDescriptors, programVolume), "Program Volume", -850, 0, 10, false, "dB", {}, {},
     {}, {}},
    // Velocity zones.
    {"ZoneType", D(GetVelocityZoneDescriptors, zoneType), "Velocity Zone Types", 0, 1, 1, false, "", {}, {},
     {{0, 0}, {12, 1}}, {}},
    {"ZoneDetune", D(GetVelocityZoneDescriptors, zoneDetune), "Velocity Zone Detune", -100, 100, 10, false, "cents",
     {{-100, "-100"}, {25, "+25"}}, {}, {}, {}},
    {"FadeRange", D(GetVelocityZoneDescriptors, fadeRange), "MS Velocity Fade Range", 0, 126, 1, false, "", {},
     {{"200", 126}}, {}, {}},
    {"FadeStart", D(GetVelocityZoneDescriptors, fadeStartRange), "MS Velocity Fade State Range", 0, 254, 1, false, "",
     {}, {{"200", 200}}, {}, {}},
    // Voice assignment.
    {"MonoPriority", D(GetVoiceAssignmentDescriptors, monoPriority), "Mono Priority", 0, 2, 1, false, "", {}, {},
     {{9, 2}, {0, 0}}, {}},
    {"NoteOffset", D(GetVoiceAssignmentDescriptors, relativeNoteOffset), "RelativeNoteOffset", -36, 36, 1, false, "",
     {{12, "12"}, {-12, "-12"}}, {}, {}, {}},
    {"VelocityScale", D(GetVoiceAssignmentDescriptors, relativeNoteVelocityScale), "RelativeNoteVelocityScale", 1, 200,
     10, false, "%", {{0, "1"}}, {}, {}, {}},
    {"UnisonDetune", D(GetVoiceAssignmentDescriptors, unisonDetune), "Unison Detune", 0, 200, 10, true, "cents", {},
     {}, {}, {}},
    // Percentages.
    {"PercentTenthsSigned", D(GetPercentDescriptors, percentTenthsSigned), "PercentTenths Signed", -1000, 1000, 10,
     true, "%", {{125, "+12.5"}}, {}, {}, {{125, 12.5f}}},
    {"PercentHundredthsUnsigned", D(GetPercentDescriptors, percentHundredthsUnsigned), "PercentHundredths Unsigned",
     0, 10000, 100, true, "%", {}, {{"12.34", 1234}, {"0,12", 1200}, {"12,34", 10000}}, {}, {}},
    {"PercentUnsigned", D(GetPercentDescriptors, percentUnsigned), "Percent Unsigned", 0, 100, 10, true, "%", {},
     {{"150", 100}}, {}, {}},
    {"PercentSignedNonMod", D(GetPercentDescriptors, percentSignedNonMod), "Percent Signed", -100, 100, 10, false,
     "%", {{-5, "-5"}}, {}, {}, {}},
    // Filters, EQs, piano.
    {"FilterGain", D(GetFilterEffectDescriptors, filterInternalGain), "Filter Internal Gain Select", 0, 3, 1, false,
     "", {{2, "Normal, 1-osc input"}}, {}, {{8, 2}, {0, 0}}, {}},
    {"EQQ", D(GetFilterEffectDescriptors, eqQ), "EQ Q Major Range", 5, 100, 10, true, "", {{5, "0.5"}},
     {{"12", 100}}, {}, {{5, 0.5f}}},
    {"EQGain", D(GetFilterEffectDescriptors, eqGain), "EQ Gain Major Range", -180, 180, 10, true, "dB",
     {{35, "+3.5"}}, {}, {}, {}},
    {"EQFrequency", D(GetFilterEffectDescriptors, eqFrequencyNonMod), "EQ Major Frequency Non-Mod", 20, 20000, 1,
     false, "Hz", {{440, "440"}}, {}, {}, {}},
    {"EQTrim", D(GetFilterEffectDescriptors, eqTrim), "EQ Trim Major Range", -850, 0, 10, true, "dB", {}, {}, {}, {}},
    {"PianoTrim", D(GetFilterEffectDescriptors, pianoTrim), "Trim", -480, 60, 10, true, "dB", {{-480, "-48.0"}}, {},
     {}, {}},
    {"LastDamper", D(GetFilterEffectDescriptors, lastDamperNote), "Last Damper Note", 83, 108, 1, false, "",
     {{108, "C8"}}, {}, {}, {}},
    // Modulation processes.
    {"ProcessType", D(GetModulationProcessDescriptors, processType), "Modulation Process Type", 0, 7, 1, false, "",
     {{2, "Offset"}, {9, ""}}, {{"3", 3}}, {{2, 0}, {0, 0}, {6, 2}}, {}},
    {"OffsetLevel", D(GetModulationProcessDescriptors, offsetLevel), "Modulation Process Offset Level", -20000, 20000,
     100, false, "%", {{12345, "+123.45"}}, {{"-200", -20000}}, {}, {}},
    {"GateControl", D(GetModulationProcessDescriptors, gateControlSourceMode),
     "Modulation Process Gate Control Source Mode", 0, 1, 1, false, "", {{2, ""}, {1, "Process Input"}}, {}, {}, {}},
    // Step-generator lanes.
    {"LaneSmoothing", D(GetStepGeneratorLaneDescriptors, fixedModPitchStepSmoothing), "Types", 0, 4, 1, false, "", {},
     {}, {{7, 4}}, {}},
    {"ScaleType", D(GetStepGeneratorLaneDescriptors, pitchLaneScaleType), "Scale Type", 0, 25, 1, false, "",
     {{25, "Enigmatic"}}, {}, {{20, 2}, {99, 0}, {16, 25}}, {}},
    {"ValueMode", D(GetStepGeneratorLaneDescriptors, stepSeqValueMode), "Value Mode", 0, 3, 1, false, "", {}, {},
     {{3, 2}}, {}},
    {"Position", D(GetStepGeneratorLaneDescriptors, vectorEGPosition), "Position", -127, 127, 10, true, "",
     {{64, "+64"}}, {}, {}, {}},
    {"QX5Tune", D(GetStepGeneratorLaneDescriptors, waveSequenceStepTune), "QX5 Step Tune", -99, 99, 10, false,
     "cents", {{-99, "-99"}}, {}, {}, {}},
    {"PitchStepTranspose", D(GetStepGeneratorLaneDescriptors, pitchStepTranspose), "Pitch Transpose", -24, 24, 2,
     true, "semitones", {{3, "+3"}}, {}, {}, {}},
    {"StepVolume", D(GetStepGeneratorLaneDescriptors, volumeStepVolume), "Volume", -850, 60, 10, true, "dB", {}, {},
     {}, {}},
    // Shape steps.
    {"Shape", D(GetShapeDescriptors, shape), "Shape", 0, 55, 1, false, "", {{0, "All On"}, {55, "All Off"}}, {},
     {{26, 1}, {99, 55}, {4, 0}}, {}},
    {"ShapeLevel", D(GetShapeDescriptors, shapeLevel), "Shape Level", -200, 200, 25, true, "", {{150, "+1.50"}}, {},
     {}, {{150, 1.5f}}},
    {"Phase", [] { return static_cast<const ParameterDescriptor*>(&GetPhaseDescriptor()); }, "Phase", -180, 180, 10,
     true, "deg", {{90, "+90"}}, {}, {}, {}},
    // Oscillator pitch and portamento.
    {"FreqOffset", D(GetOscillatorPitchDescriptors, freqOffset), "QX-5 Freq Offset", -100, 100, 10, true, "Hz",
     {{25, "+2.5"}, {-100, "-10.0"}}, {}, {}, {{25, 2.5f}}},
    {"PitchModTune", D(GetOscillatorPitchDescriptors, pitchModTune), "Pitch Mod Tune", -1200, 1200, 100, true,
     "semitones", {{1200, "+12.00"}, {-50, "-0.50"}}, {}, {}, {}},
    {"PitchTranspose", D(GetOscillatorPitchDescriptors, pitchTranspose), "Pitch Transpose", -12, 12, 2, true,
     "semitones", {}, {}, {}, {}},
    {"PitchSlope", D(GetOscillatorPitchDescriptors, pitchSlope), "Pitch Slope", -100, 200, 100, true, "",
     {{200, "+2.00"}}, {}, {}, {}},
    {"Portamento", D(GetOscillatorPitchDescriptors, portamentoType), "Portamento Type", 0, 1, 1, false, "", {}, {},
     {{5, 0}, {1, 1}}, {}},
    // Rhythmic step generator.
    {"LoopRepeat", D(GetRhythmicStepGeneratorDescriptors, loopRepeat), "Loop Repeat", 0, 101, 1, true, "",
     {{0, "Off"}, {5, "5"}, {101, "Inf"}, {500, "Inf"}, {-3, "Off"}}, {}, {}, {}},
    {"SwingPercent", D(GetRhythmicStepGeneratorDescriptors, swingPercent), "Swing Percent", -300, 300, 10, true, "%",
     {{-300, "-300"}, {25, "+25"}}, {}, {}, {}},
    {"CrossfadeModes", D(GetRhythmicStepGeneratorDescriptors, crossfadeModes), "Modes", 0, 2, 1, false, "", {}, {},
     {{9, 1}}, {}},
    {"SpeedRatio", D(GetRhythmicStepGeneratorDescriptors, speedRatio), "Speed Ratio", 0, 10, 1, true, "", {}, {},
     {{11, 5}}, {}},
    {"StepTypes", D(GetRhythmicStepGeneratorDescriptors, stepTypes), "Step Types", 0, 2, 1, false, "", {}, {},
     {{2, 0}, {3, 2}}, {}},
    {"SwingResolution", D(GetRhythmicStepGeneratorDescriptors, swingResolution), "Swing Resolution", 0, 7, 1, true, "",
     {}, {}, {{0, 7}}, {}},
    {"MasterModes", D(GetRhythmicStepGeneratorDescriptors, masterModes), "Master Modes", 0, 2, 1, false, "", {}, {},
     {{0, 0}, {3, 2}}, {}},
    {"SpeedScaling", D(GetRhythmicStepGeneratorDescriptors, speedScaling), "Speed Scaling", 1, 10000, 100, true, "",
     {{100, "1.00"}}, {}, {}, {}},
    // System tempo and program patches.
    {"SystemTempo", D(GetProgramPatchDescriptors, systemTempo), "System Tempo", 0, 100000, 100, false, "bpm",
     {{12000, "120.00"}}, {}, {}, {{12000, 120.0f}}},
    {"VelocityFade", D(GetProgramPatchDescriptors, velocityFadeRange), "Velocity Fade Range", 0, 126, 1, false, "", {},
     {{"127", 126}}, {}, {}},
    {"PatchTranspose", D(GetProgramPatchDescriptors, pitchTranspose), "Pitch Transpose", -60, 60, 1, false, "",
     {{12, "+12"}, {-60, "-60"}}, {}, {}, {}},
    // Volume, wet/dry, meters.
    {"VolumeDecibel", D(GetVolumeMeterDescriptors, volumeDecibel), "Volume Decibel", -850, 0, 10, true, "dB",
     {{-850, "-Inf"}, {0, "0.0"}, {-60, "-6.0"}}, {}, {}, {{-850, -1000.0f}}},
    {"WetDryBipolar", D(GetVolumeMeterDescriptors, wetDryBipolar), "Wet/Dry Bipolar", -100, 100, 10, true, "",
     {{0, "Dry"}, {100, "Wet"}, {-100, "-Wet"}, {30, "30:70"}, {-30, "-30:70"}}, {}, {}, {{30, 30.0f}}},
    {"PeakMeter", D(GetVolumeMeterDescriptors, peakLevelMeter), "Peak Level Meter", -8400, 1200, 1, false, "dB",
     {{-602, "-602"}}, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, SynthesisDescriptorsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Complements the integer reads in the table with the opposite direction: the table reads a stored
// 0 as resolution 7, and here 7 is written as 0.
TEST(SynthesisDescriptorsExtraTest, StoredIntegersOfListsAndTables)
{
    const auto& arp = GetArpeggiatorDescriptors();
    EXPECT_EQ(arp.resolution.ConvertValueToStorage(ParameterValue(std::int32_t{7})).GetAsInt(), 0);
    // A stored 0.0 lies below the shortest length and is read as the minimum of 1.
    EXPECT_EQ(GetArpeggiatorDescriptors().length.ConvertValueFromStorage(ParameterValue(0.0f)).GetAsInt(), 1);
    EXPECT_EQ(GetTrackProgramDescriptors().assignableMacroType.ConvertValueToStorage(ParameterValue(std::int32_t{1}))
                  .GetAsInt(),
              3);
    // The converter is reached directly, without a descriptor. The three pairs share one offset: 7
    // + 52 = 59, 63 - 52 = 11 and 52 - 52 = 0.
    const auto& lane = ValueLaneTypeParameterDescriptor::GetStorageConverterInstance();
    EXPECT_EQ(lane.ConvertValueToStorage(ParameterValue(std::int32_t{7})).GetAsInt(), 59);
    EXPECT_EQ(lane.ConvertValueFromStorage(ParameterValue(std::int32_t{63})).GetAsInt(), 11);
    EXPECT_EQ(lane.ConvertValueFromStorage(ParameterValue(std::int32_t{52})).GetAsInt(), 0);
}

TEST(SynthesisDescriptorsExtraTest, ModulationRangesAndTwins)
{
    const auto& tune = GetOscillatorPitchDescriptors().pitchModTune;
    // The modulation range is wider than the parameter's own range of -1200 to 1200 and must not
    // be confused with it.
    EXPECT_EQ(tune.GetModulationRangeMinimum(), -7200);
    EXPECT_EQ(tune.GetModulationRangeMaximum(), 7200);
    // Its intensity spans the modulation range both ways.
    const ModulationIntensityParameterDescriptor* intensity = tune.GetModulationIntensityDescriptor();
    // Stops here if there is no intensity descriptor, since the checks below dereference it.
    ASSERT_NE(intensity, nullptr);
    // The span is 7200 - (-7200) = 14400, enough to go from one end to the other; the magnitude is
    // the larger side alone, 7200.
    EXPECT_EQ(intensity->GetMinimumInt(), -14400);
    EXPECT_EQ(intensity->GetMaximumInt(), 14400);
    EXPECT_EQ(intensity->GetMagnitude(), 7200);
    const auto& percent = GetPercentDescriptors();
    EXPECT_NE(percent.percentSigned.GetID(), percent.percentSignedNonMod.GetID());
    // An intensity descriptor takes the id right after its owner.
    EXPECT_EQ(percent.percentUnsigned.GetID(), percent.percentSigned.GetID() + 2);
}

TEST(SynthesisDescriptorsExtraTest, ModulationNoteIsCutTo256Bytes)
{
    const auto& note = GetProgramPatchDescriptors().modulationNote;
    ParameterValue value(std::string(300, 'x'));
    note.ClipValue(value);
    EXPECT_EQ(value.ToString().size(), 256u);
}

TEST(SynthesisDescriptorsExtraTest, PianoTypeEditFlag)
{
    // This needs the flag to be off on entry, so a test that turns it on has to turn it off again,
    // as this one does.
    EXPECT_FALSE(GetPianoTypeEditEnabled());
    SetPianoTypeEditEnabled(true);
    EXPECT_TRUE(GetPianoTypeEditEnabled());
    // Setting the same value again must not add up: a single call with false is enough to turn the
    // flag off after two calls with true.
    SetPianoTypeEditEnabled(true);
    SetPianoTypeEditEnabled(false);
    EXPECT_FALSE(GetPianoTypeEditEnabled());
}

TEST(SynthesisDescriptorsExtraTest, ConstantsAndBlocks)
{
    // This is 2 to the power of -24, the distance between 1.0f and the next smaller float.
    EXPECT_EQ(GetProgramPatchBelowOneGap(), 1.0f / 16777216.0f);
    for (std::uint32_t word : GetOscillatorSilentBlock())
        EXPECT_EQ(word, 0u);
    for (std::uint32_t word : GetOscillatorPatternBlock())
        EXPECT_EQ(word, 0x69AD69ADu);
    EXPECT_EQ(sizeof(OscillatorBlock), 256u);
}

// Builds ids that differ in the last byte only, so that a test can recognize an entry by one small
// number.
Uuid MakeUuid(std::uint8_t last)
{
    Uuid::Bytes bytes{};
    bytes[15] = last;
    return Uuid(bytes);
}

// Registry with three entries for the voice type test. The first and last share the name "Same",
// so a search by name shows which position it starts from.
class FakeVoiceModels final : public VoiceModelRegistry {
public:
    int GetVoiceModelCount() const override { return 3; }
    std::string GetVoiceModelName(int index) const override { return kNames[index]; }
    // Index plus one: entry 1 has the id ending in 2, which the storage checks rely on.
    Uuid GetVoiceModelUuid(int index) const override { return MakeUuid(static_cast<std::uint8_t>(index + 1)); }

private:
    static constexpr const char* kNames[] = {"Same", "Other", "Same"};
};

// Registry in which type 2 counts toward the total but cannot be selected, so range and validity
// can be told apart. Types 1 and 2 share the name "Delay".
class FakeEffects final : public EffectAlgorithmRegistry {
public:
    int GetAlgorithmCount() const override { return 3; }
    std::string GetAlgorithmDisplayName(int type) const override { return type == 0 ? "Bypass" : "Delay"; }
    // Ids end in 0x10 to 0x12, so 0x11 belongs to type 1 and 0x77 to none.
    Uuid GetAlgorithmUuid(int type) const override { return MakeUuid(static_cast<std::uint8_t>(0x10 + type)); }
    bool IsAlgorithmSelectable(int type) const override { return type != 2; }
};

// The descriptor follows whichever registry is installed at the time: the same reference has a
// maximum of 0 before the fake is installed and 2, the last of three indexes, afterwards.
TEST(SynthesisDescriptorsExtraTest, PatchVoiceTypeFollowsTheRegistry)
{
    const auto& voiceType = GetTrackProgramDescriptors().patchVoiceType;
    // Holds only while no registry is installed, so a test that installs one has to clear it
    // afterwards.
    EXPECT_EQ(voiceType.GetMaximumInt(), 0);
    FakeVoiceModels models;
    VoiceModelRegistry::SetInstance(&models);
    EXPECT_EQ(voiceType.GetMaximumInt(), 2);
    EXPECT_EQ(voiceType.GetType(), ParameterDescriptor::STRING_LIST);
    EXPECT_EQ(voiceType.ConvertValueToText(ParameterValue(std::int32_t{1})), "Other");
    // Matching starts at position 1.
    EXPECT_EQ(voiceType.ConvertTextToValue("Same").GetAsInt(), 2);
    // A name that is not found gives position 0.
    EXPECT_EQ(voiceType.ConvertTextToValue("None").GetAsInt(), 0);
    // The stored form is the model's id, not its position, so reading it back means looking the id
    // up in the registry.
    EXPECT_EQ(voiceType.ConvertValueToStorage(ParameterValue(std::int32_t{1})).GetAsUuid(), MakeUuid(2));
    EXPECT_EQ(voiceType.ConvertValueFromStorage(ParameterValue(MakeUuid(3))).GetAsInt(), 2);
    // An id that no model carries falls back to position 0.
    EXPECT_EQ(voiceType.ConvertValueFromStorage(ParameterValue(MakeUuid(99))).GetAsInt(), 0);
    // The fake is a local object, so the registry must let go of its address before the test
    // returns. The checks use EXPECT, which carries on after a failure, so this line is still
    // reached.
    VoiceModelRegistry::SetInstance(nullptr);
}

TEST(SynthesisDescriptorsExtraTest, EffectTypeFollowsTheRegistry)
{
    const auto& effectType = GetFilterEffectDescriptors().effectType;
    FakeEffects effects;
    EffectAlgorithmRegistry::SetInstance(&effects);
    // The range counts all three types, including type 2; rejecting that one is left to
    // IsValidValue.
    EXPECT_EQ(effectType.GetMaximumInt(), 2);
    EXPECT_TRUE(effectType.IsValidValue(ParameterValue(std::int32_t{1})));
    EXPECT_FALSE(effectType.IsValidValue(ParameterValue(std::int32_t{2})));
    EXPECT_EQ(effectType.ConvertValueToText(ParameterValue(std::int32_t{0})), "Bypass");
    // Typed text is taken as a type number here.
    EXPECT_EQ(effectType.ConvertTextToValue("1").GetAsInt(), 1);
    EXPECT_EQ(effectType.ConvertValueFromStorage(ParameterValue(MakeUuid(0x11))).GetAsInt(), 1);
    // An unknown id reads as type 0, which is "Bypass" in this registry.
    EXPECT_EQ(effectType.ConvertValueFromStorage(ParameterValue(MakeUuid(0x77))).GetAsInt(), 0);
    // The fake lives on this stack frame, so its address must not stay registered.
    EffectAlgorithmRegistry::SetInstance(nullptr);
}

#undef D
} // namespace SynthesisDescriptorsTests
} // namespace Quorvane
