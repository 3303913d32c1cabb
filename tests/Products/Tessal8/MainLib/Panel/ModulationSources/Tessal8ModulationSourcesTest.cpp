// This program links only the product's source table (and the common one
// below it): the desktop updater links the same.
#include "Products/Tessal8/MainLib/Panel/ModulationSources/Tessal8ModulationSources.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace Quorvane::Tessal8Panel {
namespace {

using CommonPanel::ModulationSourceList;

// Checks the product's source table as plain data: how an id becomes a display name, which ids
// each group adds and in what order. One list is passed through the group calls, and the boolean
// after it decides whether a call replaces its contents or appends to them. Ids() reduces a list
// to its ids, so a comparison covers order as well as membership.
std::vector<std::int32_t> Ids(const ModulationSourceList& list)
{
    std::vector<std::int32_t> ids;
    for (const auto& entry : list)
        ids.push_back(entry.id);
    return ids;
}

TEST(Tessal8ModulationSourcesTest, TheProductsNamesBesideTheCommonOnes)
{
    const Tessal8ModulationSources sources;
    // A table entry wins over the numeric rule: 139 is controller 16 in bipolar form, 16 + 123,
    // but shows the joystick's name.
    EXPECT_EQ(sources.GetName(139), "VectrJSX CC 16");
    EXPECT_EQ(sources.GetName(140), "VectrJSY CC 17");
    EXPECT_EQ(sources.GetName(141), "CC 18 (+/-)") << "no entry: the bipolar rule";
    // Id 123 fits both rules, as 119 + 4 unipolar and as 0 + 123 bipolar. Testing the unipolar
    // range first settles it.
    EXPECT_EQ(sources.GetName(123), "CC 119 (+)") << "the unipolar rule first";
    EXPECT_EQ(sources.GetName(4), "CC 0 (+)");
    EXPECT_EQ(sources.GetName(259), "Master PrfKnob");
    EXPECT_EQ(sources.GetName(266), "Speed PrfKnob");
    EXPECT_EQ(sources.GetName(277), "Master Knob");
    EXPECT_EQ(sources.GetName(284), "Speed Knob");
    const struct {
        std::int32_t id;
        const char* name;
    } voice[] = {{703, "Filter Keytrack"}, {707, "Amp Keytrack"}, {711, "Filter Env"}, {715, "Pitch Env"},
                 {719, "Filter LFO"},      {723, "Amp LFO"},      {727, "Pitch LFO"},  {731, "Pan LFO"},
                 {735, "Mod Process 1"},   {739, "Mod Process 2"}, {831, "Amp Env"},   {835, "Step Seq Lane"},
                 {839, "Step Pulse"}};
    for (const auto& v : voice)
        EXPECT_EQ(sources.GetName(v.id), v.name) << v.id;
    // An id that no entry or rule covers yields this fixed text rather than an empty name.
    EXPECT_EQ(sources.GetName(500), "Bug- please report");
    EXPECT_EQ(sources.GetName(-1), "Bug- please report");
    // The limit of 15 characters applies to the table's entries, and "Filter Keytrack" uses all of
    // it. The fallback text is longer and is not part of the table.
    for (const auto& [id, name] : sources.GetNames())
        EXPECT_LE(name.size(), 15u) << id;
}

TEST(Tessal8ModulationSourcesTest, TheProductsGroupsInTheirOrder)
{
    Tessal8ModulationSources sources;
    ModulationSourceList list;
    // With true the list is emptied first, so each expectation below sees one group alone although
    // the list is reused.
    sources.AddControllerSources(list, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{0, 5, 139, 140, 68, 243, 253, 254, 255, 246, 247, 248, 249, 252, 244, 245}));
    sources.AddKnobSources(list, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{259, 260, 261, 262, 263, 264, 265, 266, 277, 278, 279, 280, 281, 282, 283, 284}));
    sources.AddLfoSources(list, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{719, 723, 727, 731}));
    sources.AddEnvelopeSources(list, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{711, 831, 715}));
    sources.AddKeyTrackSources(list, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{703, 707}));
    sources.AddModProcessorSources(list, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{735, 739}));
    sources.AddStepSequencerSources(list, true);
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{835, 839}));
    sources.AddUnipolarCCSources(list, true);
    EXPECT_EQ(list.size(), 119u);
    std::set<std::int32_t> named;
    for (const auto& entry : list) {
        // rfind with position 0 can match only at the start, so this keeps the entries whose name
        // does not begin with "CC ".
        if (entry.name.rfind("CC ", 0) != 0)
            named.insert(entry.id);
    }
    // Less the offset of 4, these are controllers 1 and 64 to 67, which have names of their own.
    EXPECT_EQ(named, (std::set<std::int32_t>{5, 68, 69, 70, 71}));
}

TEST(Tessal8ModulationSourcesTest, AllSourcesAppendTheInternalGroupsAndTheFlags)
{
    Tessal8ModulationSources sources;
    ModulationSourceList list{{0, "Off"}};
    // With false the "Off" entry placed beforehand survives at the front, as a caller building a
    // menu would need.
    sources.AddInternalSources(list, false, false, false);
    // One entry kept plus 20 added: envelopes 3, ids 439 to 442 4, LFOs 4, key tracking 2,
    // processors 2, step sequencer 2 and ids 1 to 3 3.
    EXPECT_EQ(list.size(), 1u + 3 + 4 + 4 + 2 + 2 + 2 + 3) << "kept in front, then the groups";
    EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{0, 711, 831, 715, 440, 441, 439, 442, 719, 723, 727, 731, 703, 707, 735, 739,
                                                    835, 839, 1, 2, 3}));
    sources.AddAllSources(list, true, true, true);
    // "Off" is gone because the list was replaced. The same 20 internal sources remain, and the
    // flags bring in three more, with 309 last.
    EXPECT_EQ(list.size(), 20u + 2 + 1);
    EXPECT_EQ(list.back().id, 309);
}

} // namespace
} // namespace Quorvane::Tessal8Panel
