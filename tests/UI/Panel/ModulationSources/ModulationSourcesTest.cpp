/*
 * Checks how modulation source ids become names and how the list builders fill a caller's list.
 * GroupedSources replaces seven groups with one marker entry each, so the order in which the base
 * class calls them can be read from the ids that Ids extracts. The second test passes one list
 * through all its calls, so each result also shows whether the call cleared or appended.
 */
#include "UI/Panel/ModulationSources/ModulationSources.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorvane::CommonPanel {
namespace {

// The common table with groups that record their order.
class GroupedSources final : public ModulationSources {
public:
    void AddControllerSources(ModulationSourceList& list, bool clear) override { Group(list, clear, 1000); }
    void AddKnobSources(ModulationSourceList& list, bool clear) override { Group(list, clear, 1001); }
    void AddLfoSources(ModulationSourceList& list, bool clear) override { Group(list, clear, 1002); }
    void AddEnvelopeSources(ModulationSourceList& list, bool clear) override { Group(list, clear, 1003); }
    void AddKeyTrackSources(ModulationSourceList& list, bool clear) override { Group(list, clear, 1004); }
    void AddModProcessorSources(ModulationSourceList& list, bool clear) override { Group(list, clear, 1005); }
    void AddStepSequencerSources(ModulationSourceList& list, bool clear) override { Group(list, clear, 1006); }

private:
    void Group(ModulationSourceList& list, bool clear, std::int32_t marker) const
    {
        // Clearing comes before adding, so a group called with the flag set leaves just its own
        // marker and wipes what earlier groups added.
        if (clear)
            list.clear();
        list.push_back(MakeSourceEntry(marker));
    }
};

std::vector<std::int32_t> Ids(const ModulationSourceList& list)
{
    std::vector<std::int32_t> ids;
    for (const auto& entry : list)
        ids.push_back(entry.id);
    return ids;
}

TEST(ModulationSourcesTest, NamesFromTheMapAndTheControlChangeRules)
{
    GroupedSources sources;
    EXPECT_EQ(sources.GetName(0), "Off");
    // Unipolar controllers sit at id = CC + 4, so 4 is CC 0 and 123 is CC 119. Bipolar ones follow
    // at id = CC + 123, starting with CC 1 at 124.
    EXPECT_EQ(sources.GetName(4), "CC 0 (+)");
    EXPECT_EQ(sources.GetName(5), "Mod Wheel CC 1");
    EXPECT_EQ(sources.GetName(123), "CC 119 (+)");
    EXPECT_EQ(sources.GetName(124), "CC 1 (+/-)");
    EXPECT_EQ(sources.GetName(242), "CC 119 (+/-)");
    EXPECT_EQ(sources.GetName(243), "Pitch Bend");
    EXPECT_EQ(sources.GetName(299), "Delay Edit 1");
    EXPECT_EQ(sources.GetName(439), "Vector Env C");
    EXPECT_EQ(sources.GetName(600), "Bug- please report");
    EXPECT_EQ(sources.GetName(-1), "Bug- please report");
    EXPECT_EQ(sources.MakeSourceEntry(253), (ModulationSourceEntry{253, "Velocity"}));
    EXPECT_EQ(sources.GetSourceName(70), "Sostenuto CC66");
}

TEST(ModulationSourcesTest, TheCommonListsAndTheirClearFlag)
{
    GroupedSources sources;
    ModulationSourceList list{{7, "kept"}};
    sources.AddGlobalSources(list, false, false, false);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{7, 1, 2, 3})) << "appended behind what the list holds";
    sources.AddGlobalSources(list, true, true, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{1, 2, 3, 250, 251, 309}));
    sources.AddVectorEnvelopeSources(list, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{440, 441, 439, 442}));
    EXPECT_EQ(list[0].name, "Vector Env A");
    sources.AddUnipolarControlChangeSources(list, true);
    // CC 1 to CC 119 make 119 entries; CC 0 is left out. Index 63 therefore holds id 68, which is
    // CC 64.
    ASSERT_EQ(list.size(), 119u);
    EXPECT_EQ(list.front().id, 5);
    EXPECT_EQ(list.back().name, "CC 119 (+)");
    EXPECT_EQ(list[63].name, "Damper CC 64");
    sources.AddBipolarControlChangeSources(list, true);
    ASSERT_EQ(list.size(), 119u);
    EXPECT_EQ(list.front().name, "CC 1 (+/-)");
    // The common order of all sources.
    sources.AddAllSources(list, true, false, true);
    // No group after the first may receive a set clear flag, or the markers before it would be
    // gone. Markers 1000 and 1001 do not belong to this list.
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{1003, 1002, 1004, 1005, 1006, 1, 2, 3, 309}));
}

} // namespace
} // namespace Quorvane::CommonPanel
