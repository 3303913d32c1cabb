/*
 * Checks a group of general-purpose parameter descriptors, among them tempo, note length, pan,
 * MIDI key, channel and velocity. Access to the group goes through one helper that builds the
 * catalogue first. A range table drives a parameterized test, two text tables drive the loops for
 * showing and reading values, and the remaining tests pin stored forms, steps and ids. Converting,
 * clipping and storing are tested as separate steps, since a conversion may return a value outside
 * the range.
 */
#include "Parameter/Catalogue/SharedValueDescriptors.h"

#include <gtest/gtest.h>

#include <string>

#include "Parameter/Catalogue/DescriptorCatalogue.h"
#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"

namespace Quorvane {
namespace SharedValueDescriptorsTests {

// Building first makes the ids come from the catalogue's own construction order, which the id test
// at the end relies on. The call repeats at each access, so the tests also need Build to tolerate
// being called again.
const SharedValueDescriptors& D()
{
    DescriptorCatalogue::Build();
    return GetSharedValueDescriptors();
}

ParameterValue Int(int v) { return ParameterValue(std::int32_t{v}); }

// Expected properties of one descriptor, with limits in the descriptor's internal units: 4000 to
// 30000 for BPM is 40.00 to 300.00.
struct RangeCase {
    const char* label;
    const ParameterDescriptor* (*descriptor)();
    const char* name;
    int minimum;
    int maximum;
    bool modulatable;
    ParameterDescriptor::ParameterType type;
};

// Wraps the lookup in a captureless lambda, so filling the tables below does not build the
// catalogue; that waits until a test calls the function.
#define DESC(member) [] { return static_cast<const ParameterDescriptor*>(&D().member); }

const RangeCase kRangeCases[] = {
    {"objectId", DESC(objectId), "Object ID", 0, 0, false, ParameterDescriptor::OBJECT_ALIAS},
    {"bpm", DESC(bpm), "BPM", 4000, 30000, true, ParameterDescriptor::NUMERIC_INT},
    {"bpmMidiSwitch", DESC(bpmMidiSwitch), "BPM Midi Switch", 0, 2, false, ParameterDescriptor::STRING_LIST},
    {"bpmNoteLength", DESC(bpmNoteLength), "Note Length", 1, 24, true, ParameterDescriptor::STRING_LIST},
    {"times", DESC(times), "Times", 1, 32, true, ParameterDescriptor::NUMERIC_INT},
    {"boolModulatable", DESC(boolModulatable), "Bool Modulatable", 0, 1, true, ParameterDescriptor::TOGGLE},
    {"boolNonModulatable", DESC(boolNonModulatable), "Bool Non-Modulatable", 0, 1, false, ParameterDescriptor::TOGGLE},
    {"keySignature", DESC(keySignature), "Non-Modulatable Key Signature", 0, 11, false, ParameterDescriptor::NUMERIC_INT},
    {"midiChannel", DESC(midiChannel), "MIDI Channel", 0, 15, false, ParameterDescriptor::NUMERIC_INT},
    {"nullableMidiChannel", DESC(nullableMidiChannel), "Nullable MIDI Channel", -1, 15, false, ParameterDescriptor::NUMERIC_INT},
    {"standardMidiKey", DESC(standardMidiKey), "Standard Midi Key", 0, 127, true, ParameterDescriptor::NUMERIC_INT},
    {"nonModulatableMidiKey", DESC(nonModulatableMidiKey), "Non-Modulatable Standard Midi Key", 0, 127, false, ParameterDescriptor::NUMERIC_INT},
    {"nameString", DESC(nameString), "Name String", 0, 256, false, ParameterDescriptor::STRING},
    {"noteLengthWithOff", DESC(noteLengthWithOff), "Note Length", 0, 24, true, ParameterDescriptor::STRING_LIST},
    {"noteLength", DESC(noteLength), "Note Length", 1, 24, true, ParameterDescriptor::STRING_LIST},
    {"pan", DESC(pan), "Pan", -100, 100, true, ParameterDescriptor::NUMERIC_INT},
    {"panNonModulatable", DESC(panNonModulatable), "Pan", -100, 100, false, ParameterDescriptor::NUMERIC_INT},
    {"modulatableVelocity", DESC(modulatableVelocity), "Modulatable Velocity", 1, 127, true, ParameterDescriptor::NUMERIC_INT},
    {"nonModulatableVelocity", DESC(nonModulatableVelocity), "Non-Modulatable Velocity", 1, 127, false, ParameterDescriptor::NUMERIC_INT},
    {"slopedRangeCurveType", DESC(slopedRangeCurveType), "SlopedDiscreteRange Curve Type", 0, 1, false, ParameterDescriptor::STRING_LIST},
};

class SharedValueRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(SharedValueRangeTest, NameRangeModulationAndType)
{
    const RangeCase& c = GetParam();
    const ParameterDescriptor& d = *c.descriptor();
    EXPECT_STREQ(d.GetName(), c.name);
    EXPECT_EQ(d.GetMinimumInt(), c.minimum);
    EXPECT_EQ(d.GetMaximumInt(), c.maximum);
    EXPECT_EQ(d.CanModulate(), c.modulatable);
    EXPECT_EQ(d.GetType(), c.type);
    // Zero is not accepted as an id.
    EXPECT_NE(d.GetID(), 0u);
    // The intensity descriptor is dereferenced for modulatable parameters only; its name is the
    // owner's with a fixed suffix, such as "Pan Modulation Intensity".
    if (c.modulatable) {
        EXPECT_EQ(std::string(d.GetModulationIntensityDescriptor()->GetName()),
                  std::string(c.name) + " Modulation Intensity");
    }
}

// The label names the generated test, so each row needs its own, even where two descriptors share
// a name such as "Note Length".
INSTANTIATE_TEST_SUITE_P(Catalogue, SharedValueRangeTest, testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Serves both text tables: in one the value is the input and the text is expected, in the other
// the text is the input and the value is expected.
struct TextCase {
    const ParameterDescriptor* (*descriptor)();
    int value;
    const char* text;
};

// Values shown as text (the descriptor clips first where its class does).
const TextCase kToText[] = {
    {DESC(bpm), 12000, "120.00"},
    {DESC(bpmMidiSwitch), 1, "System Tempo"},
    {DESC(noteLength), 12, "1/4"},
    {DESC(noteLengthWithOff), 0, "Off"},
    {DESC(times), 4, "x4"},
    {DESC(boolNonModulatable), 1, "On"},
    {DESC(boolNonModulatable), 0, "Off"},
    {DESC(boolNonModulatable), 2, ""},
    {DESC(keySignature), 1, "C#"},
    {DESC(standardMidiKey), 0, "C-1"},
    {DESC(standardMidiKey), 59, "B3"},
    {DESC(standardMidiKey), 60, "C4"},
    {DESC(standardMidiKey), 61, "C#4"},
    {DESC(standardMidiKey), 127, "G9"},
    {DESC(midiChannel), 0, "1"},
    {DESC(midiChannel), 15, "16"},
    {DESC(nullableMidiChannel), -1, "None"},
    {DESC(pan), -100, "L100"},
    {DESC(pan), 0, "C0"},
    {DESC(pan), 35, "R35"},
    {DESC(modulatableVelocity), 64, "64"},
    {DESC(slopedRangeCurveType), 1, "Exponential"},
};

// MIDI keys show the note and the octave key / 12 - 1: 61 is 5 * 12 + 1, so "C#4", and 127 is 10 *
// 12 + 7, so "G9". A toggle value of 2 shows an empty text.
TEST(SharedValueDescriptorsTest, ValuesToText)
{
    for (const TextCase& c : kToText) {
        const ParameterDescriptor& d = *c.descriptor();
        EXPECT_EQ(d.ConvertValueToText(Int(c.value)), c.text) << d.GetName() << " " << c.value;
    }
}

// Typed texts read back, before the parameter's own clipping: the
// value is what the descriptor answers.
const TextCase kFromText[] = {
    {DESC(bpm), 12050, "120.5"},
    {DESC(bpm), 4000, "20"},
    {DESC(bpmMidiSwitch), 0, "bpm"},
    {DESC(bpmMidiSwitch), 2, "BPM"},
    {DESC(noteLength), 0, "Off"},
    {DESC(times), 4, "4"},
    {DESC(times), 1, "x4"},
    {DESC(boolNonModulatable), 1, "1"},
    {DESC(boolNonModulatable), 0, "On"},
    {DESC(keySignature), 6, " f# "},
    {DESC(keySignature), 11, "Bb"},
    {DESC(keySignature), 0, "H"},
    {DESC(keySignature), 0, "E#"},
    {DESC(keySignature), 1, "C#m"},
    {DESC(standardMidiKey), 69, "a4"},
    {DESC(standardMidiKey), 60, "C"},
    {DESC(standardMidiKey), 60, "X5"},
    {DESC(standardMidiKey), 100, "100"},
    {DESC(standardMidiKey), 60, "C 4"},
    {DESC(standardMidiKey), 1, "c#-1"},
    {DESC(midiChannel), 0, "None"},
    {DESC(midiChannel), 0, "0"},
    {DESC(midiChannel), 15, "16"},
    {DESC(nullableMidiChannel), -1, "None"},
    {DESC(nullableMidiChannel), -1, "none"},
    {DESC(pan), -20, "l20"},
    {DESC(pan), 20, "R 20"},
    {DESC(pan), 0, "c0"},
    {DESC(pan), 0, "C5"},
    {DESC(pan), -30, "-30"},
    {DESC(pan), 0, "CENTER"},
    {DESC(modulatableVelocity), 64, "64"},
    {DESC(nonModulatableVelocity), 1, "0"},
};

// Reading is not always the inverse of showing: times shows 4 as "x4" but reads that text as 1.
// Keys are read as (octave + 1) * 12 plus the note, so "a4" is 5 * 12 + 9 = 69, while "C" and "X5"
// both end at 60. Channels are typed from 1, so "16" gives 15.
TEST(SharedValueDescriptorsTest, TextToValues)
{
    for (const TextCase& c : kFromText) {
        const ParameterDescriptor& d = *c.descriptor();
        EXPECT_EQ(d.ConvertTextToValue(c.text), Int(c.value)) << d.GetName() << " '" << c.text << "'";
    }
}

// Pan leaves the limits to a separate clipping step, so a typed "L500" stays at -500 until
// something clips it.
TEST(SharedValueDescriptorsTest, ClassConversionsDoNotClip)
{
    EXPECT_EQ(D().pan.ConvertTextToValue("L500"), Int(-500));
    ParameterValue velocity = Int(0);
    D().nonModulatableVelocity.ClipValue(velocity);
    EXPECT_EQ(velocity, Int(1));
    EXPECT_FALSE(D().modulatableVelocity.IsValidValue(Int(0)));
    EXPECT_TRUE(D().nullableMidiChannel.IsValidValue(Int(-1)));
    EXPECT_FALSE(D().midiChannel.IsValidValue(Int(-1)));
}

// Stored numbers need not equal the internal value: BPM is divided by 100, and note length
// position 12, shown as "1/4", is stored as 3.
TEST(SharedValueDescriptorsTest, StoredForms)
{
    EXPECT_EQ(D().bpm.ConvertValueToStorage(Int(12000)), ParameterValue(120.0f));
    EXPECT_EQ(D().bpmMidiSwitch.ConvertValueToStorage(Int(1)), Int(1));
    EXPECT_EQ(D().bpmMidiSwitch.ConvertValueFromStorage(Int(7)), Int(0));
    EXPECT_EQ(D().noteLength.ConvertValueToStorage(Int(12)), Int(3));
    EXPECT_EQ(D().noteLength.ConvertValueFromStorage(Int(0)), Int(18));
    EXPECT_EQ(D().noteLength.ConvertValueFromStorage(Int(12)), Int(3));
    // An unknown stored number falls to the lowest position the descriptor allows: 1 here, and 0
    // for the variant with "Off".
    EXPECT_EQ(D().noteLength.ConvertValueFromStorage(Int(20)), Int(1));
    EXPECT_EQ(D().noteLengthWithOff.ConvertValueFromStorage(Int(20)), Int(0));
    EXPECT_EQ(D().bpmNoteLength.ConvertValueToStorage(Int(24)), Int(18));
    EXPECT_EQ(D().pan.ConvertValueToStorage(Int(-20)), ParameterValue(-20.0f));
    EXPECT_EQ(D().times.ConvertValueToStorage(Int(4)), ParameterValue(4.0f));
    EXPECT_EQ(D().boolModulatable.ConvertValueToStorage(Int(1)), Int(1));
    EXPECT_EQ(D().slopedRangeCurveType.ConvertValueFromStorage(Int(5)), Int(0));
}

TEST(SharedValueDescriptorsTest, NoteLengthTableIsTheStoredEnum)
{
    const auto& table = NoteLengthParameterDescriptor::GetSharedStorageConverter().GetTable();
    for (int i = 0; i < kNoteLengthCount; ++i) {
        EXPECT_TRUE(ZarnProtocolMessage::NoteLength_IsValid(table[static_cast<std::size_t>(i)])) << i;
        // No position is written as 12, although the storage test above reads a stored 12 as
        // position 3; that number is accepted on reading only.
        EXPECT_NE(table[static_cast<std::size_t>(i)], 12) << i;
    }
    EXPECT_STREQ(kNoteLengthTexts[2], "1/64 dotted");
    EXPECT_STREQ(kNoteLengthTexts[24], "Double Breve");
    EXPECT_EQ(D().noteLength.GetMaxTextLength(), 20);
    // Matches the 12 characters of "System Tempo".
    EXPECT_EQ(D().bpmMidiSwitch.GetMaxTextLength(), 12);
}

TEST(SharedValueDescriptorsTest, UnitsAndSteps)
{
    EXPECT_EQ(D().bpm.GetUnitText(), "bpm");
    // One step is 100 internal units, which is one whole beat per minute.
    EXPECT_EQ(D().bpm.ApplyRelativeSteps(Int(12000), 1, true), Int(12100));
    EXPECT_EQ(D().pan.ApplyRelativeSteps(Int(0), 1, true), Int(10));
    EXPECT_EQ(D().pan.GetUnitText(), "%");
    EXPECT_EQ(D().times.GetCoarseStepSize(), 1);
}

TEST(SharedValueDescriptorsTest, ObjectIdIsHexadecimal)
{
    EXPECT_EQ(D().objectId.ConvertTextToValue("0x1f"), ParameterValue(std::int64_t{31}));
    EXPECT_EQ(D().objectId.ConvertTextToValue("1F"), ParameterValue(std::int64_t{31}));
    EXPECT_EQ(D().objectId.ConvertTextToValue("zz"), ParameterValue(std::int64_t{0}));
    EXPECT_EQ(D().objectId.ConvertValueToText(ParameterValue(std::int64_t{255})), "FF");
    // Object ids are 64-bit values, so a 32-bit 255 is shown as "0" rather than "FF".
    EXPECT_EQ(D().objectId.ConvertValueToText(Int(255)), "0");
}

TEST(SharedValueDescriptorsTest, NameStringCutsOnClip)
{
    const ParameterValue text = D().nameString.ConvertTextToValue(std::string(300, 'a'));
    // The conversion keeps all 300 characters; the limit of 256 is applied by ClipValue, which
    // works on a copy here.
    EXPECT_EQ(text.ToString().size(), 300u);
    ParameterValue clipped = text;
    D().nameString.ClipValue(clipped);
    EXPECT_EQ(clipped.ToString().size(), 256u);
    EXPECT_EQ(D().nameString.ConvertValueToText(Int(3)), "");
}

TEST(SharedValueDescriptorsTest, IdsFollowTheOrderOfConstruction)
{
    const auto& d = D();
    // A modulatable descriptor's intensity takes the id after it.
    EXPECT_EQ(d.bpm.GetID(), d.objectId.GetID() + 1);
    EXPECT_EQ(d.bpm.GetModulationIntensityDescriptor()->GetID(), d.bpm.GetID() + 1);
    EXPECT_EQ(d.bpmMidiSwitch.GetID(), d.bpm.GetID() + 2);
    EXPECT_EQ(d.nonModulatableVelocity.GetID(), d.modulatableVelocity.GetID() + 2);
    // The chord descriptors are constructed before this group, so their ids are lower.
    EXPECT_LT(GetPerformanceTrackChordDescriptors().keyboardOctaveShift.GetID(), d.objectId.GetID());
}

#undef DESC
} // namespace SharedValueDescriptorsTests
} // namespace Quorvane
