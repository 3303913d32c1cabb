/*
 * Checks the descriptors for keyboard shifts, fade ranges, track volume and chord notes by tables
 * of ranges and texts, followed by tests of storage, taper and modulation. Every access goes
 * through D(), which builds the catalogue before it returns the shared set. The tables hold
 * functions instead of descriptor addresses, so nothing is built until a test runs. The values
 * compared are 32-bit integers, wrapped by Int().
 */
#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"

#include <gtest/gtest.h>

#include "Parameter/Catalogue/DescriptorCatalogue.h"

namespace Quorvane {
namespace PerformanceTrackChordDescriptorsTests {

const PerformanceTrackChordDescriptors& D()
{
    // Done on each access, so that a test also works when run alone or in another order. Build has
    // to put up with being called many times.
    DescriptorCatalogue::Build();
    return GetPerformanceTrackChordDescriptors();
}

ParameterValue Int(int v) { return ParameterValue(std::int32_t{v}); }

struct RangeCase {
    const ParameterDescriptor* (*descriptor)();
    const char* name;
    int minimum;
    int maximum;
    bool modulatable;
};

// The cast to the common base gives the lambdas one return type, so descriptors of different
// classes fit in the same table.
#define DESC(member) [] { return static_cast<const ParameterDescriptor*>(&D().member); }

// Two rows expect the same name, NoteWithOffDescriptor, so a name does not identify a descriptor
// here; their ranges and ids do.
const RangeCase kRanges[] = {
    {DESC(keyboardOctaveShift), "Keyboard Octave Shift", -2, 2, false},
    {DESC(keyboardTranspose), "Keyboard Transpose", -12, 12, false},
    {DESC(performanceRandomPitch), "Performance Random Pitch", 0, 500, false},
    {DESC(keyFadeRange), "Key Fade Range", 0, 127, false},
    {DESC(velocityFadeRange), "Velocity Fade Range", 0, 126, false},
    {DESC(trackVolume), "Track Volume", -850, 60, true},
    {DESC(chordNote), "NoteWithOffDescriptor", -1, 127, false},
    {DESC(chordVelocity), "VelocityParamDesc", 0, 127, false},
    {DESC(triggerAdvanceGroup), "NoteWithOffDescriptor", 0, 4, false},
};

TEST(PerformanceTrackChordDescriptorsTest, NamesRangesAndConsecutiveIds)
{
    // Starting from 0 also requires the first id to be above zero. The loop asks only for rising
    // ids, since the track volume's intensity, which has no row, takes an id in between.
    std::uint64_t previous = 0;
    for (const RangeCase& c : kRanges) {
        const ParameterDescriptor& d = *c.descriptor();
        EXPECT_STREQ(d.GetName(), c.name);
        EXPECT_EQ(d.GetMinimumInt(), c.minimum) << c.name;
        EXPECT_EQ(d.GetMaximumInt(), c.maximum) << c.name;
        EXPECT_EQ(d.CanModulate(), c.modulatable) << c.name;
        EXPECT_GT(d.GetID(), previous) << c.name;
        previous = d.GetID();
    }
    // The track volume's intensity comes right after it.
    EXPECT_EQ(D().trackVolume.GetModulationIntensityDescriptor()->GetID(), D().trackVolume.GetID() + 1);
    // The intensity uses the id between these two, hence 2 and not 1.
    EXPECT_EQ(D().chordNote.GetID(), D().trackVolume.GetID() + 2);
}

// Shared by both directions: the value is the input for one table and the expected result for the
// other.
struct TextCase {
    const ParameterDescriptor* (*descriptor)();
    int value;
    const char* text;
};

// Random pitch counts tenths, so 125 shows as 12.5. The value for no choice differs: a chord note
// uses -1 and shows Off, a trigger group uses 0 and shows None.
const TextCase kToText[] = {
    {DESC(keyboardOctaveShift), 2, "+2"},
    {DESC(keyboardOctaveShift), 0, "0"},
    {DESC(keyboardTranspose), -12, "-12"},
    {DESC(keyFadeRange), 5, "5"},
    {DESC(performanceRandomPitch), 125, "12.5"},
    {DESC(trackVolume), -850, "-Inf"},
    {DESC(trackVolume), -849, "-84.9"},
    {DESC(trackVolume), 60, "+6.0"},
    {DESC(trackVolume), 0, "0.0"},
    {DESC(chordNote), -1, "Off"},
    {DESC(chordNote), 60, "C4"},
    {DESC(triggerAdvanceGroup), 0, "None"},
    {DESC(triggerAdvanceGroup), 3, "3"},
};

TEST(PerformanceTrackChordDescriptorsTest, ValuesToText)
{
    for (const TextCase& c : kToText)
        EXPECT_EQ(c.descriptor()->ConvertValueToText(Int(c.value)), c.text) << c.descriptor()->GetName() << c.value;
}

// Both wordings, Off and None, are accepted by either descriptor, whichever one it shows itself.
// Numbers beyond the range are clamped: 9 gives 4, 127 gives 126 for the velocity range, and 60
// for random pitch would be 600 and gives 500. Note names are read in lower case too.
const TextCase kFromText[] = {
    {DESC(chordNote), -1, "Off"},
    {DESC(chordNote), -1, "None"},
    {DESC(chordNote), 69, "a4"},
    {DESC(triggerAdvanceGroup), 0, "Off"},
    {DESC(triggerAdvanceGroup), 0, "None"},
    {DESC(triggerAdvanceGroup), 4, "4"},
    {DESC(triggerAdvanceGroup), 4, "9"},
    {DESC(velocityFadeRange), 126, "127"},
    {DESC(keyFadeRange), 127, "127"},
    {DESC(performanceRandomPitch), 500, "60"},
    {DESC(trackVolume), -850, " -inf "},
    {DESC(trackVolume), -850, "-Inf"},
    {DESC(trackVolume), 60, "+6"},
    {DESC(trackVolume), 60, "6,5"},
    {DESC(trackVolume), 0, "loud"},
    {DESC(trackVolume), -850, "-90"},
};

TEST(PerformanceTrackChordDescriptorsTest, TextToValues)
{
    for (const TextCase& c : kFromText)
        EXPECT_EQ(c.descriptor()->ConvertTextToValue(c.text), Int(c.value)) << c.descriptor()->GetName() << " '"
                                                                             << c.text << "'";
}

TEST(PerformanceTrackChordDescriptorsTest, StoredForms)
{
    const auto& d = D();
    // Storage holds whole units as a float, so the tenths are divided out: 125 becomes 12.5.
    EXPECT_EQ(d.performanceRandomPitch.ConvertValueToStorage(Int(125)), ParameterValue(12.5f));
    // Silence has a stored value of its own, far below the -84.9 of the next step, and any stored
    // level below the range, such as -90, reads back as silence.
    EXPECT_EQ(d.trackVolume.ConvertValueToStorage(Int(-850)), ParameterValue(-1000.0f));
    EXPECT_EQ(d.trackVolume.ConvertValueToStorage(Int(-849)), ParameterValue(-849 * 0.1f));
    EXPECT_EQ(d.trackVolume.ConvertValueToStorage(Int(0)), ParameterValue(0.0f));
    EXPECT_EQ(d.trackVolume.ConvertValueFromStorage(ParameterValue(-1000.0f)), Int(-850));
    EXPECT_EQ(d.trackVolume.ConvertValueFromStorage(ParameterValue(-90.0f)), Int(-850));
    EXPECT_EQ(d.trackVolume.ConvertValueFromStorage(ParameterValue(6.04f)), Int(60));
    // Off is stored as the plain integer -1, with no special form.
    EXPECT_EQ(d.chordNote.ConvertValueToStorage(Int(-1)), Int(-1));
}

TEST(PerformanceTrackChordDescriptorsTest, TrackVolumeTaperAndModulation)
{
    const auto& v = D().trackVolume;
    EXPECT_EQ(v.GetUnitText(), "dB");
    EXPECT_EQ(v.GetModulationRangeMinimum(), -1000);
    EXPECT_EQ(v.ApplyRelativeSteps(Int(-850), 1, true), Int(-840));
    // With a maximum of 60, -6 dB sits at three quarters of the travel and the last quarter covers
    // the 12 dB up to +6.
    EXPECT_FLOAT_EQ(v.ConvertValueToControlPosition(Int(-400)), 0.15f);
    EXPECT_FLOAT_EQ(v.ConvertValueToControlPosition(Int(-60)), 0.75f);
    EXPECT_FLOAT_EQ(v.ConvertValueToControlPosition(Int(60)), 1.0f);
    EXPECT_EQ(v.GetModulationIntensityDescriptor()->ConvertValueToText(Int(1000)), "+100.0");
    // A deep negative intensity keeps its value through storage.
    const auto* intensity = v.GetModulationIntensityDescriptor();
    // For the volume itself a stored level this low would be clamped to -850. The intensity must
    // not inherit that, as -900 is an ordinary value for it.
    EXPECT_EQ(intensity->ConvertValueFromStorage(intensity->ConvertValueToStorage(Int(-900))), Int(-900));
}

TEST(PerformanceTrackChordDescriptorsTest, FadeConstants)
{
    // The literal lengths are repeated here on purpose of comparison, so changing a constant fails
    // until this test is changed with it.
    EXPECT_EQ(kTrackFadeInBlocks, 75);
    EXPECT_EQ(kTrackStopFadeOutBlocks, 23);
    EXPECT_EQ(kTrackHoldExpiredFadeOutBlocks, 500);
}

#undef DESC
} // namespace PerformanceTrackChordDescriptorsTests
} // namespace Quorvane
