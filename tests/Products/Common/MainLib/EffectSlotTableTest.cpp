/*
 * Pins the effect families, their preset UUIDs and the edit knob labels held by one shared table.
 * Each of the four rows mixes real effects with markers ending in " (All)", which stand for a
 * group. Label lookup strips that ending before it searches, so a marker's labels depend on
 * whether the bare name is itself a labelled effect. Adding or removing an effect changes the row
 * lists, the entry and preset totals and the label count together.
 */
#include "Products/Common/MainLib/EffectSlotTable.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Storage/Uuid.h"

namespace Quorvane {
namespace {

std::vector<std::string> NamesOf(const EffectSlotTable::Row& row)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < row.count; ++i)
        names.emplace_back(row.entries[i].name);
    return names;
}

std::string PresetOf(const EffectSlotTable::Row& row, const std::string& name)
{
    for (std::uint32_t i = 0; i < row.count; ++i)
        if (name == row.entries[i].name)
            return row.entries[i].presetUuid;
    // `ADD_FAILURE` is used because `FAIL` cannot return from a function with a result. Two
    // missing names would both give an empty string and compare equal, but the test has failed by
    // then.
    ADD_FAILURE() << name << " is not in the row";
    return {};
}

TEST(EffectSlotTableTest, TheFourRowsHoldTheirFamilies)
{
    const EffectSlotTable& table = EffectSlotTable::GetInstance();
    // The vectors compare order as well as content, so moving an entry within its row fails too.
    EXPECT_EQ(NamesOf(table.GetRow(0)),
              (std::vector<std::string>{"Compressor (All)", "EQ (All)", "Decimator", "Graphic EQ", "Guitar Amp",
                                        "Modern Compressor", "Parametric EQ", "Red Compressor", "Ring Modulator",
                                        "Tremolo", "Wave Shaper"}));
    EXPECT_EQ(NamesOf(table.GetRow(1)),
              (std::vector<std::string>{"Chorus (All)", "Flanger (All)", "Phaser (All)", "Wah (All)",
                                        "Black Chorus/Flanger", "Black Phase", "RB-7 Vibrato/Chorus", "EP Chorus",
                                        "Harmonic Chorus", "Modern Chorus", "Modern Phaser", "Orange Phase",
                                        "Dravnik Ensemble", "Small Phase", "Talking Modulator", "Vintage Chorus",
                                        "Vintage Flanger", "Vintage/Custom Wah", "QEL Wah"}));
    EXPECT_EQ(NamesOf(table.GetRow(2)),
              (std::vector<std::string>{"Delay (All)", "L/C/R Delay", "Multiband Mod. Delay", "Reverse Delay",
                                        "Stereo/Cross Delay", "Tape Echo"}));
    EXPECT_EQ(NamesOf(table.GetRow(3)), (std::vector<std::string>{"Reverb (All)", "Early Reflections", "Umbrel"}));
    // Valid rows are 0 to 3; an index on either side throws instead of reading outside the table.
    EXPECT_THROW(table.GetRow(4), std::out_of_range);
    EXPECT_THROW(table.GetRow(-1), std::out_of_range);
}

TEST(EffectSlotTableTest, FourMarkersShareTheirPresetAndAllOthersAreDistinct)
{
    const EffectSlotTable& table = EffectSlotTable::GetInstance();
    EXPECT_EQ(PresetOf(table.GetRow(0), "Compressor (All)"), PresetOf(table.GetRow(0), "Modern Compressor"));
    EXPECT_EQ(PresetOf(table.GetRow(1), "Phaser (All)"), PresetOf(table.GetRow(1), "Modern Phaser"));
    EXPECT_EQ(PresetOf(table.GetRow(1), "Flanger (All)"), PresetOf(table.GetRow(1), "Vintage Flanger"));
    EXPECT_EQ(PresetOf(table.GetRow(1), "Wah (All)"), PresetOf(table.GetRow(1), "QEL Wah"));

    std::set<std::string> presets;
    int entries = 0;
    for (int row = 0; row < EffectSlotTable::kRowCount; ++row) {
        const EffectSlotTable::Row& family = table.GetRow(row);
        for (std::uint32_t i = 0; i < family.count; ++i) {
            Uuid uuid;
            // The text form of a UUID is 32 hex digits and 4 hyphens, 36 characters.
            EXPECT_EQ(std::string(family.entries[i].presetUuid).size(), 36u);
            EXPECT_TRUE(Uuid::TryParse(family.entries[i].presetUuid, uuid)) << family.entries[i].name;
            presets.insert(family.entries[i].presetUuid);
            ++entries;
        }
    }
    // The rows hold 11 + 19 + 6 + 3 = 39 entries. The four shared pairs above take away one preset
    // each, leaving 35, so no other two entries can share one.
    EXPECT_EQ(entries, 39);
    EXPECT_EQ(presets.size(), 35u);
}

TEST(EffectSlotTableTest, StripAllSuffixTakesOnlyATrailingMarker)
{
    struct Case {
        const char* name;
        const char* stripped;
    };
    // The suffix includes its leading space: " (All)" strips to nothing, while "(All)" without the
    // space stays whole, as does a marker followed by more text.
    const Case cases[] = {
        {"Compressor (All)", "Compressor"},
        {"Parametric EQ (All)", "Parametric EQ"},
        {"Umbrel", "Umbrel"},
        {" (All)", ""},
        {"(All)", "(All)"},
        {"Reverb (All) x", "Reverb (All) x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EffectSlotTable::StripAllSuffix(c.name), c.stripped) << c.name;
}

TEST(EffectSlotTableTest, KnobLabelsByStrippedNameAndOffForOthers)
{
    const EffectSlotTable& table = EffectSlotTable::GetInstance();
    using Labels = EffectSlotTable::KnobLabels;
    // No row lists this marker, yet it gets labels, because the stripped name "Parametric EQ" is a
    // labelled effect.
    EXPECT_EQ(table.GetEditKnobLabels("Parametric EQ (All)"), (Labels{"Gain", "Frequency", "Q"}));
    EXPECT_EQ(table.GetEditKnobLabels("Umbrel"), (Labels{"Size", "Time", "Timbre"}));
    EXPECT_EQ(table.GetEditKnobLabels("Reverse Delay"), (Labels{"Reverse Time", "Delay Time", "Fdbk/Timbre"}));
    EXPECT_EQ(table.GetEditKnobLabels("Small Phase"), (Labels{"Speed", "Color On/Off", "(None)"}));
    EXPECT_EQ(table.GetEditKnobLabels("Off"), (Labels{"n/a", "n/a", "n/a"}));
    // An unknown name gets the same three "n/a" labels as "Off" rather than an error, so the
    // labels alone cannot tell the two apart.
    EXPECT_EQ(table.GetEditKnobLabels("No Such Effect"), (Labels{"n/a", "n/a", "n/a"}));
    // A family marker is no effect: "Compressor" has no labels of its own.
    EXPECT_EQ(table.GetEditKnobLabels("Compressor (All)"), (Labels{"n/a", "n/a", "n/a"}));
    // Every effect of the families has labels, and only "Off" besides.
    EXPECT_EQ(table.GetEditKnobLabelMap().size(), 32u);
    for (int row = 0; row < EffectSlotTable::kRowCount; ++row) {
        const EffectSlotTable::Row& family = table.GetRow(row);
        // Starts at 1 because each row opens with a marker; the check on the stripped name skips
        // the further markers, such as "EQ (All)" in row 0.
        for (std::uint32_t i = 1; i < family.count; ++i) {
            const std::string name = family.entries[i].name;
            if (EffectSlotTable::StripAllSuffix(name) == name) {
                EXPECT_EQ(table.GetEditKnobLabelMap().count(name), 1u) << name;
            }
        }
    }
}

} // namespace
} // namespace Quorvane
