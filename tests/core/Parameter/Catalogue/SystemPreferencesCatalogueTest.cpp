/*
 * Pins the observable behaviour of the descriptors for system preferences, test signal, debug
 * settings, MIDI sync and engine load against expected values written out here. Cases() supplies
 * the table for the parameterized range test and again for the id order test, so its row order
 * matters. The remaining tests keep local tables and drive raw integer values through the text,
 * storage and clipping conversions. Raw values are the descriptor's own steps, which for scaled
 * kinds differ from the number shown to the user.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Parameter/Catalogue/DebugSettingsDescriptors.h"
#include "Parameter/Catalogue/SystemPreferencesDescriptors.h"
#include "Parameter/Catalogue/TestSignalDescriptors.h"

namespace Quorvane {
namespace SystemPreferencesCatalogueTests {

// Wraps a raw step or list index as a 32-bit integer value. The argument is not the displayed
// number: Int(25) given to the temperature slope descriptor reads "2.5".
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// One row of expectations. It holds plain pointers and is copied by gtest, so the descriptors and
// strings it points to must outlive the test run.
struct DescriptorCase {
    // Becomes the last part of the gtest name, so it must be unique and use only letters, digits
    // and underscores. That is why it differs from display names such as "Patch/Prog/Perf
    // Transpose".
    const char* label;
    const ParameterDescriptor* descriptor;
    const char* name;
    ParameterDescriptor::ParameterType type;
    // Both bounds are inclusive and in raw steps. For a string list they are the first and last
    // index, so 0 to 8 means nine entries.
    int minimum;
    int maximum;
    // Also in raw steps: the 2 of the SST hold time moves the display by 1.0, because one raw step
    // shows as 0.5.
    int coarseStep;
    bool canModulate;
};

// Rows must stay in ascending id order, because IdsFollowTheListedOrder compares neighbours;
// insert a new descriptor where its id falls, not at the end. gtest calls this while registering
// the suite, before any test body runs, so the getters cannot rely on setup done by a test.
std::vector<DescriptorCase> Cases()
{
    const SystemPreferencesDescriptors& s = GetSystemPreferencesDescriptors();
    const TestSignalDescriptors& t = GetTestSignalDescriptors();
    const DebugSettingsDescriptors& d = GetDebugSettingsDescriptors();
    const MidiSyncDescriptors& m = GetMidiSyncDescriptors();
    const EngineLoadDescriptors& e = GetEngineLoadDescriptors();
    using P = ParameterDescriptor;
    return {
        {"masterTune", &s.masterTune, "Master Tune", P::NUMERIC_INT, -50, 50, 10, false},
        {"globalTranspose", &s.globalTranspose, "Global Transpose", P::NUMERIC_INT, -12, 12, 1, false},
        {"globalOctaveShift", &s.globalOctaveShift, "Global Octave Shift", P::NUMERIC_INT, -4, 4, 1, false},
        {"velocityCurve", &s.velocityCurve, "Velocity Curve", P::STRING_LIST, 0, 8, 1, false},
        {"aftertouchCurve", &s.aftertouchCurve, "Aftertouch Curve", P::STRING_LIST, 0, 7, 1, false},
        {"midiClockSource", &s.midiClockSource, "Midi Clock Source", P::STRING_LIST, 0, 3, 1, false},
        {"convertPosition", &s.midiConvertPosition, "Convert Position", P::STRING_LIST, 0, 1, 1, false},
        {"patchProgPerf", &s.patchProgPerfScaleTranspose, "Patch/Prog/Perf Transpose", P::STRING_LIST, 0, 1, 1,
         false},
        {"usbGadgetMode", &s.usbGadgetMode, "USB Gadget Mode", P::STRING_LIST, 0, 1, 1, false},
        {"sstHoldTime", &s.sstHoldTime, "SST Hold Time", P::NUMERIC_INT, 0, 120, 2, false},
        {"autoPowerOff", &s.autoPowerOffTime, "Auto Power Off Time", P::STRING_LIST, 0, 1, 1, false},
        {"networkNode", &s.networkNode, "Network Node", P::NUMERIC_INT, 1, 254, 1, false},
        {"recordUuid", &s.recordUuid, "Record UUID", P::DATABASE_UUID_SELECTOR, 0, 0, 1, false},
        {"frequency", &t.frequency, "Test Signal Generator Frequency", P::NUMERIC_INT, 10, 24000, 1, false},
        {"level", &t.level, "Test Signal Generator Level", P::NUMERIC_INT, -850, 0, 10, true},
        {"channelSelect", &t.channelSelect, "Test Signal Generator Channel Select", P::STRING_LIST, 0, 2, 1, false},
        {"keyboardType", &d.keyboardType, "Keyboard Type", P::STRING_LIST, 0, 3, 1, false},
        {"maxVoicesToStart", &d.maxNumberOfVoicesToStart, "Max Number of Voices to Start", P::NUMERIC_INT, 1, 8, 1,
         false},
        {"bias", &d.keyContactIntervalBias, "Key Contact Interval Bias", P::NUMERIC_INT, 0, 256, 1, false},
        {"offset", &d.keyContactIntervalOffset, "Key Contact Interval Offset", P::NUMERIC_INT, -128, 128, 1, false},
        {"interval", &d.keyContactInterval, "Key Contact Interval", P::NUMERIC_INT, 0, 255, 1, false},
        {"thread", &d.synthesisThread, "Synthesis Thread", P::NUMERIC_INT, -1, 2, 1, false},
        {"threshold", &d.totalSynthesisThreshold, "TotalSynthesisThresholdParameterDescriptor", P::NUMERIC_INT, 0,
         300, 10, false},
        {"tempSteal", &d.cpuTempStealThreshold, "CPU Temp Steal Threshold", P::NUMERIC_INT, 0, 90000, 1, false},
        {"slope", &d.temperatureSlopeFactor, "Temperature Slope Factor", P::NUMERIC_INT, 0, 50, 10, false},
        {"noteLengthMultiplier", &m.noteLengthMultiplier, "MidiSync Note Length Multiplier", P::NUMERIC_INT, 1, 32,
         1, true},
        {"updateInterval", &e.activityMonitorUpdateInterval, "Activity Monitor Update Interval", P::NUMERIC_INT, 10,
         1000, 1, false},
        {"cpuAssignment", &e.cpuAssignment, "CPU Assignment", P::NUMERIC_INT, -3, 3, 1, false},
        {"patchSlots", &e.patchSlots, "# Patch Slots", P::NUMERIC_INT, 0, 8, 1, false},
        {"voiceVectors", &e.voiceVectors, "# Voice Vectors", P::NUMERIC_INT, 0, 24, 1, false},
    };
}

class SystemCatalogueDescriptorTest : public testing::TestWithParam<DescriptorCase> {};

TEST_P(SystemCatalogueDescriptorTest, NameRangeTypeStep)
{
    const DescriptorCase& c = GetParam();
    // The std::string makes this a comparison of characters; two char pointers would be compared
    // by address.
    EXPECT_EQ(c.descriptor->GetName(), std::string(c.name));
    EXPECT_EQ(c.descriptor->GetType(), c.type);
    EXPECT_EQ(c.descriptor->GetMinimumInt(), c.minimum);
    EXPECT_EQ(c.descriptor->GetMaximumInt(), c.maximum);
    EXPECT_EQ(c.descriptor->GetCoarseStepSize(), c.coarseStep);
    EXPECT_EQ(c.descriptor->CanModulate(), c.canModulate);
}

// The lambda replaces the default numeric suffix with the row's label, so a failure names the
// descriptor and not its position in the table.
INSTANTIATE_TEST_SUITE_P(Groups, SystemCatalogueDescriptorTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DescriptorCase>& info) { return info.param.label; });

struct TextCase {
    const ParameterDescriptor* descriptor;
    // Raw step or list index, before any scaling for display.
    int value;
    const char* text;
};

TEST(SystemCatalogueTextTest, ValuesToText)
{
    const SystemPreferencesDescriptors& s = GetSystemPreferencesDescriptors();
    const TestSignalDescriptors& t = GetTestSignalDescriptors();
    const DebugSettingsDescriptors& d = GetDebugSettingsDescriptors();
    char plus12[64];
    // Builds the expected text from the tuning formula, 1200 cents to the octave around 440 Hz: 12
    // cents give 440 * 2^0.01, which prints as 443.06. The row below keeps a pointer to this
    // buffer, so it must stay alive until the loop has finished.
    std::snprintf(plus12, sizeof plus12, "+12 cents (%.2f Hz)", 440.0 * std::pow(2.0, 12.0 / 1200.0));
    // Covers the different scalings: hold time 120 shows as 60.0 (halves), level -125 as -12.5
    // (tenths) and CPU temperature 45000 as 45.00 (thousandths). List indices start at zero while
    // some entry texts count from one, so velocity index 3 reads "4 (Normal)".
    const TextCase cases[] = {
        {&s.masterTune, 0, "0 cents (440.00 Hz)"},
        {&s.masterTune, 12, plus12},
        {&s.masterTune, -50, "-50 cents (427.47 Hz)"},
        {&s.globalTranspose, 5, "+5"},
        {&s.globalTranspose, -12, "-12"},
        {&s.velocityCurve, 0, "1 (Heavy)"},
        {&s.velocityCurve, 3, "4 (Normal)"},
        {&s.velocityCurve, 8, "9 (Wide)"},
        {&s.aftertouchCurve, 5, "6 (24-Step)"},
        {&s.aftertouchCurve, 7, "8 (Random)"},
        {&s.midiClockSource, 3, "Auto"},
        {&s.midiConvertPosition, 1, "Post-MIDI"},
        {&s.patchProgPerfScaleTranspose, 0, "Works Within Scale"},
        {&s.usbGadgetMode, 0, "RNDIS"},
        {&s.usbGadgetMode, 1, "NCM"},
        {&s.sstHoldTime, 1, "0.5"},
        {&s.sstHoldTime, 120, "60.0"},
        {&s.autoPowerOffTime, 1, "4 Hours"},
        {&s.networkNode, 254, "254"},
        {&t.frequency, 1000, "1000"},
        {&t.level, -850, "-Inf"},
        {&t.level, -125, "-12.5"},
        {&t.channelSelect, 2, "Right"},
        {&d.keyboardType, 0, "Default (note=key)"},
        {&d.keyboardType, 3, "ZA/VU 73/88"},
        {&d.keyContactIntervalOffset, 5, "+5"},
        {&d.synthesisThread, -1, "-1"},
        {&d.totalSynthesisThreshold, 150, "150"},
        {&d.cpuTempStealThreshold, 45000, "45.00"},
        {&d.temperatureSlopeFactor, 25, "2.5"},
    };
    // All rows share one assertion, so the name and raw value are streamed to show which row
    // failed.
    for (const TextCase& c : cases)
        EXPECT_EQ(c.descriptor->ConvertValueToText(Int(c.value)), c.text) << c.descriptor->GetName() << " " << c.value;
}

TEST(SystemCatalogueTextTest, TextToValues)
{
    const SystemPreferencesDescriptors& s = GetSystemPreferencesDescriptors();
    const DebugSettingsDescriptors& d = GetDebugSettingsDescriptors();
    struct ParseCase {
        const ParameterDescriptor* descriptor;
        const char* text;
        int value;
    };
    // Typed text is scaled back to raw steps, rounded and clipped. "+12.6 cents (443.06 Hz)"
    // yields 13: the 12.6 is rounded and the frequency in brackets plays no part. "2.5" seconds of
    // hold time become 5 half steps, and network node "0" is raised to its minimum of 1.
    const ParseCase cases[] = {
        {&s.masterTune, "-7 cents", -7},
        {&s.masterTune, "+12.6 cents (443.06 Hz)", 13},
        {&s.masterTune, "80", 50},  // clipped
        {&s.velocityCurve, "8 (Light)", 7},
        {&s.midiClockSource, "External", 2},
        {&s.sstHoldTime, "2.5", 5},
        {&s.networkNode, "0", 1},
        {&s.networkNode, "255", 254},
        {&d.keyboardType, "ZA/VU 61", 2},
        {&d.cpuTempStealThreshold, "45.5", 45500},
        {&d.temperatureSlopeFactor, "1.5", 15},
    };
    for (const ParseCase& c : cases) {
        const ParameterValue value = c.descriptor->ConvertTextToValue(c.text);
        // Compares after clipping, so "255" for the network node has to arrive as 254.
        EXPECT_EQ(value.GetAsInt(), c.value) << c.descriptor->GetName() << " '" << c.text << "'";
    }
}

// Separates two ways of recalling a bad stored number: lists with a table go to a fixed fallback
// entry, while the keyboard type, which has none, is clipped to the nearest index.
TEST(SystemCatalogueStorageTest, ListsStoreTheirEnumeratorAndReadUnknownOnesAsTheFallback)
{
    const SystemPreferencesDescriptors& s = GetSystemPreferencesDescriptors();
    struct StorageCase {
        const ParameterDescriptor* descriptor;
        int position;
        // A stored number that matches no entry of the list, either past its end or negative.
        int unknownStored;
        // The index expected for an unknown number. It need not be the nearest one: a stored 9 for
        // the velocity curve gives 3, "4 (Normal)", where clipping would give 8.
        int fallback;
    };
    const StorageCase cases[] = {
        {&s.velocityCurve, 8, 9, 3},       {&s.aftertouchCurve, 7, 8, 2},
        {&s.midiClockSource, 3, -1, 0},    {&s.midiConvertPosition, 1, 2, 0},
        {&s.patchProgPerfScaleTranspose, 1, 7, 0}, {&s.usbGadgetMode, 0, 5, 1},
    };
    for (const StorageCase& c : cases) {
        // In these rows the stored number equals the list index, so c.position is the expected
        // result in both directions. Saved data depends on these numbers, so reordering a list
        // would change what old data means.
        EXPECT_EQ(c.descriptor->ConvertValueToStorage(Int(c.position)).GetAsInt(), c.position)
            << c.descriptor->GetName();
        EXPECT_EQ(c.descriptor->ConvertValueFromStorage(Int(c.position)).GetAsInt(), c.position)
            << c.descriptor->GetName();
        EXPECT_EQ(c.descriptor->ConvertValueFromStorage(Int(c.unknownStored)).GetAsInt(), c.fallback)
            << c.descriptor->GetName();
    }
    // Scaled kinds store the displayed number as a float.
    EXPECT_FLOAT_EQ(s.sstHoldTime.ConvertValueToStorage(Int(3)).GetAsFloat(), 1.5f);
    // The way back divides by the display scale: 2.5 / 0.5 gives raw step 5.
    EXPECT_EQ(s.sstHoldTime.ConvertValueFromStorage(ParameterValue(2.5f)).GetAsInt(), 5);
    // Master tune has a scale of one, yet it is still stored as a float like the other scaled
    // kinds.
    EXPECT_FLOAT_EQ(s.masterTune.ConvertValueToStorage(Int(-7)).GetAsFloat(), -7.0f);
    EXPECT_FLOAT_EQ(GetDebugSettingsDescriptors().temperatureSlopeFactor.ConvertValueToStorage(Int(25)).GetAsFloat(),
                    2.5f);
    // "Keyboard Type" has no table: the index is stored and clipped on recall.
    const DebugSettingsDescriptors& d = GetDebugSettingsDescriptors();
    EXPECT_EQ(d.keyboardType.ConvertValueToStorage(Int(2)).GetAsInt(), 2);
    // Index 9 lies beyond the last entry, so it comes back as 3, the maximum listed in Cases().
    EXPECT_EQ(d.keyboardType.ConvertValueFromStorage(Int(9)).GetAsInt(), 3);
    EXPECT_EQ(s.autoPowerOffTime.ConvertValueToStorage(Int(1)).GetAsInt(), 1);
}

TEST(SystemCatalogueMiscTest, FrequencyHasItsTaperAndUnitAndTheEmptyEntryIsZero)
{
    const TestSignalDescriptors& t = GetTestSignalDescriptors();
    // Only the presence of a taper is required here, so its curve can change without touching this
    // test.
    EXPECT_NE(t.frequency.GetControlTaper(), nullptr);
    EXPECT_EQ(t.frequency.GetUnitText(), "Hz");
    EXPECT_EQ(GetSystemPreferencesDescriptors().masterTune.GetUnitText(), "cents");
    EXPECT_EQ(GetDebugSettingsDescriptors().cpuTempStealThreshold.GetUnitText(), "Celsius");
    EXPECT_EQ(GetDebugSettingsDescriptors().totalSynthesisThreshold.GetUnitText(), "%");
    EXPECT_EQ(kEmptyControlChangeDescriptor.unipolarDefault, 0.0f);
    EXPECT_EQ(kEmptyControlChangeDescriptor.bipolarDefault, 0.0f);
    EXPECT_EQ(kEmptyControlChangeDescriptor.flags, 0);
    // The intensity descriptor follows its owner's id.
    const auto* intensity = GetMidiSyncDescriptors().noteLengthMultiplier.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
}

// Raw steps are tenths of a decibel from -850 to 0, and the lowest step does not mean -85.0 dB but
// minus infinity. Text, parsing and storage each have to treat that one step specially, which the
// three tables check in turn.
TEST(SystemCatalogueTestSignalTest, LevelIsAMinusInfinityGain)
{
    const MinusInfinityGainDecibelParameterDescriptor& level = GetTestSignalDescriptors().level;
    struct TextCase {
        int value;
        const char* text;
    };
    // -849 sits one step above the minimum and must still print as an ordinary number, so only
    // -850 and anything clipped to it read "-Inf".
    const TextCase texts[] = {
        {-850, "-Inf"}, {-849, "-84.9"}, {-125, "-12.5"}, {-10, "-1.0"}, {0, "0.0"},
        {-2000, "-Inf"},  // clipped to minus infinity
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(level.ConvertValueToText(Int(c.value)), c.text) << c.value;

    struct ParseCase {
        const char* text;
        int value;
    };
    // Surrounding spaces and letter case do not matter for "-inf". "-90" lies below the range and
    // lands on minus infinity, "+6" is clipped to 0, and "-0.04" is -0.4 steps, which rounds to 0.
    // Text that is no number, such as "loud", also gives 0, the top of the range.
    const ParseCase parses[] = {
        {" -inf ", -850}, {"-Inf", -850}, {"-12.5", -125}, {"-90", -850}, {"+6", 0}, {"loud", 0}, {"-0.04", 0},
    };
    for (const ParseCase& c : parses)
        EXPECT_EQ(level.ConvertTextToValue(c.text).GetAsInt(), c.value) << "'" << c.text << "'";

    struct StorageCase {
        int value;
        float stored;
    };
    // Storage holds decibels as a float, with -1000.0 standing for minus infinity instead of
    // -85.0. Changing that number would alter how saved silent levels are recalled.
    const StorageCase stores[] = {{-850, -1000.0f}, {-849, -84.9f}, {-125, -12.5f}, {0, 0.0f}};
    for (const StorageCase& c : stores) {
        EXPECT_FLOAT_EQ(level.ConvertValueToStorage(Int(c.value)).GetAsFloat(), c.stored) << c.value;
        // The return trip is compared exactly: -84.9 has no exact float form, so the conversion
        // must still arrive at step -849 and not a neighbour.
        EXPECT_EQ(level.ConvertValueFromStorage(ParameterValue(c.stored)).GetAsInt(), c.value) << c.value;
    }
    EXPECT_EQ(level.GetUnitText(), "dB");
    ASSERT_NE(level.GetControlTaper(), nullptr);
    const auto* intensity = level.GetModulationIntensityDescriptor();
    // Must be fatal, because the pointer is dereferenced on the next line.
    ASSERT_NE(intensity, nullptr);
    // The intensity descriptor occupies the id directly after its owner, which pushes
    // channelSelect to level + 2. Ids in this group therefore have a gap when only the listed
    // descriptors are looked at.
    EXPECT_EQ(intensity->GetID(), level.GetID() + 1);
    EXPECT_EQ(GetTestSignalDescriptors().channelSelect.GetID(), level.GetID() + 2);
}

TEST(SystemCatalogueUuidTest, RecordUuidTakesUuidsAndUuidTexts)
{
    const UuidParameterDescriptor& uuid = GetSystemPreferencesDescriptors().recordUuid;
    EXPECT_EQ(uuid.GetType(), ParameterDescriptor::DATABASE_UUID_SELECTOR);
    // Checks that the id comes after the network node's, the preceding row in Cases().
    EXPECT_GT(uuid.GetID(), GetSystemPreferencesDescriptors().networkNode.GetID());
    const Uuid zarn = Uuid::Parse("5a61726e-0005-0000-0000-000000000001");
    struct Case {
        ParameterValue value;
        Uuid clipped;
    };
    // A UUID value and a text that parses as one both end up as the same UUID. Unparsable text, an
    // integer and an empty value all become the default Uuid.
    const Case cases[] = {
        {ParameterValue(zarn), zarn},
        {ParameterValue("5a61726e-0005-0000-0000-000000000001"), zarn},
        {ParameterValue("not a uuid"), Uuid()},
        {Int(5), Uuid()},
        {ParameterValue(), Uuid()},
    };
    for (const Case& c : cases) {
        // ClipValue changes its argument in place, so it works on a copy of the const row.
        ParameterValue value = c.value;
        uuid.ClipValue(value);
        // Stops the test unless clipping left a valid value, before GetUuid reads it.
        ASSERT_TRUE(uuid.IsValidValue(value));
        EXPECT_EQ(value.GetUuid(), c.clipped);
    }
    EXPECT_EQ(uuid.ConvertValueToText(ParameterValue(zarn)), "5a61726e-0005-0000-0000-000000000001");
    // Parsing accepts 32 digits without dashes and in upper case, while the text output above is
    // lower case with dashes.
    EXPECT_EQ(uuid.ConvertTextToValue("5A61726E000500000000000000000001").GetUuid(), zarn);
    EXPECT_EQ(uuid.ConvertValueToStorage(ParameterValue(zarn)).GetUuid(), zarn);
}

// Requires strictly rising ids, so a duplicate fails as well as a swap. Gaps are allowed, as
// between level and channelSelect, where the intensity descriptor's id lies.
TEST(SystemCatalogueMiscTest, IdsFollowTheListedOrder)
{
    const std::vector<DescriptorCase> cases = Cases();
    // Starts at 1 because each row is compared with the one before it; a failure prints the label
    // of the later row.
    for (size_t i = 1; i < cases.size(); ++i)
        EXPECT_LT(cases[i - 1].descriptor->GetID(), cases[i].descriptor->GetID()) << cases[i].label;
}

} // namespace SystemPreferencesCatalogueTests
} // namespace Quorvane
