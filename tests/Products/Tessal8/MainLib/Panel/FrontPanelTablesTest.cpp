/*
 * Pins down the panel's fixed tables: the input names, the map from inputs to controller
 * addresses, and the names and wiring of the LEDs. A panel without product sections shows which
 * names come from the common part, and the full panel of the rig then shows what the product adds.
 * The hardware tests need no running panel, as they read the map and the static description
 * directly. Loops over the whole index range catch gaps and duplicates, while the literal rows pin
 * chosen entries to their exact values.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelInputMap.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelLeds.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using Kind = TovikPi::PanelInputEvent::Kind;

// The family's front panel with no product sections: what the common part
// alone names.
class BareFrontPanel final : public CommonPanel::FrontPanel {
public:
    // The 93 inputs and 80 LEDs are the same sizes that the product's description reports, so the
    // indices mean the same in both panels.
    BareFrontPanel() : FrontPanel(nullptr, 0, 93, 80) {}
    void RestorePanelState() override {}
    bool IsWaveSequenceZone() override { return false; }
    int GetAmpModulatorIndex() override { return 1; }
    // The sections can all be null because the test reads just names, counts and the special
    // inputs from this panel, none of which belong to a section.
    PanelSectionNavigation* GetNavigationSection() override { return nullptr; }
    PanelSectionSelectLayers* GetLayersSection() override { return nullptr; }
    PanelSectionEnables* GetLayersEnableSection() override { return nullptr; }
    CommonPanel::EffectsSection* GetEffectsSection() override { return nullptr; }
    CommonPanel::ModKnobsSection* GetModKnobsSection() override { return nullptr; }
    CommonPanel::LfoSection* GetLfoSection() override { return nullptr; }
    CommonPanel::EnvelopeSection* GetEnvelopeSection() override { return nullptr; }
    CommonPanel::FilterSection* GetFilterSection() override { return nullptr; }
    CommonPanel::FavoritesSection* GetFavoritesSection() override { return nullptr; }
    CommonPanel::SequencerSection* GetSequencerSection() override { return nullptr; }
    CommonPanel::ControllersSection* GetControllersSection() override { return nullptr; }
    CommonPanel::OctaveSection* GetOctaveSection() override { return nullptr; }
    CommonPanel::ArpeggiatorSection* GetArpeggiatorSection() override { return nullptr; }
    const CommonPanel::ModulationSources& GetModulationSources() override { return mSources; }

    // GetModulationSources returns a reference, so unlike the sections it needs a real object to
    // hand out.
    Tessal8Panel::Tessal8ModulationSources mSources;
};

class FrontPanelTablesTest : public Tessal8PanelRig {};

TEST_F(FrontPanelTablesTest, TheCommonPartNamesInputs0To54AndLeavesTheRestUnnamed)
{
    BareFrontPanel bare;
    ASSERT_EQ(bare.GetInputCount(), 93);
    ASSERT_EQ(bare.GetLedCount(), 80);
    ASSERT_EQ(bare.GetScreenCount(), 1);
    // Each pair holds the plain name and the name with Shift. An empty second string means that
    // the common part gives the input no Shift name.
    const std::map<int, std::pair<std::string, std::string>> named = {
        {0, {"Volume", ""}},           {6, {"Decrement", "Page Down"}},         {8, {"Shift", ""}},
        {9, {"Enter", ""}},            {11, {"Pre FX", "Enable Pre FX"}},       {17, {"Effect Wet/Dry", "Effect Edit 3"}},
        {21, {"Filter Env Intensity", "Transpose"}}, {29, {"LFO Intensity", "LFO Curve"}},
        {32, {"Arpeggiator On", ""}},  {35, {"Seq Steps", ""}},                 {36, {"Step 1", ""}},
        {51, {"Step 16", ""}},         {54, {"Aftertouch", ""}},
    };
    for (const auto& [input, names] : named) {
        EXPECT_EQ(bare.GetInputName(input).first, names.first) << input;
        EXPECT_EQ(bare.GetInputName(input).second, names.second) << input;
    }
    for (int input = 0; input < 93; ++input) {
        // The product's inputs are 22 to 26 and 55 to 92, which makes 43 left unnamed here and 50
        // named. The block 22 to 26 lies inside the common range, so a simple limit at 55 would be
        // wrong.
        const bool product = (input >= 22 && input <= 26) || input >= 55;
        const auto& name = bare.GetInputName(input);
        if (product) {
            EXPECT_EQ(name.first, "Unnamed") << input;
            EXPECT_EQ(name.second, "Unnamed") << input;
        } else {
            // Just the plain name is checked, since a named input may have an empty Shift name.
            EXPECT_NE(name.first, "Unnamed") << input;
        }
    }
    EXPECT_EQ(bare.GetShiftInput(), 8);
    EXPECT_EQ(bare.GetEnterInput(), 9);
    EXPECT_EQ(bare.GetShiftLed(), 4);
}

TEST_F(FrontPanelTablesTest, TheProductNamesTheRestWithTheirShiftNames)
{
    BuildPanel();
    // With the product's part added no input may keep the placeholder, including the 43 that the
    // bare panel leaves open.
    for (int input = 0; input < 93; ++input)
        EXPECT_NE(panel->GetInputName(input).first, "Unnamed") << input;
    // The product also adds to names of the common part: input 32 has no Shift name on the bare
    // panel and gets "Arpeggiator Latch" here.
    const std::map<int, std::pair<std::string, std::string>> named = {
        {22, {"Env Attack / Vec 0-1", ""}},
        {26, {"Env Velocity / Vec Release", "Vector Velocity"}},
        {32, {"Arpeggiator On", "Arpeggiator Latch"}},
        {55, {"Layer A", "Enable Layer A"}},
        {59, {"Wave Sequence Select", "Wave Sequence Sync Notes"}},
        {61, {"Timing Lane", "Wave Sequence Tempo Sync"}},
        {72, {"Amp Level", "Pan"}},
        {76, {"Vector Env", "Vector Volume Control"}},
        {82, {"Performance Mod Knobs", ""}},
        {90, {"Mod 8", ""}},
        {92, {"Joystick Y", ""}},
    };
    for (const auto& [input, names] : named) {
        EXPECT_EQ(panel->GetInputName(input).first, names.first) << input;
        EXPECT_EQ(panel->GetInputName(input).second, names.second) << input;
    }
    // The five transforms.
    for (int input = 0; input < 93; ++input) {
        // The other inputs must have no transform at all, so adding one to another input means
        // extending this list.
        const bool transformed = input == 52 || input == 53 || input == 54 || input == 91 || input == 92;
        EXPECT_EQ(panel->GetInputTransform(input) != nullptr, transformed) << input;
    }
}

TEST_F(FrontPanelTablesTest, TheInputMapHasEveryInputButAftertouchOnceAtAnAddressOfItsOwn)
{
    const auto& map = Tessal8Panel::GetInputMap();
    // There are 93 inputs, and input 54, the aftertouch, has no row of its own, which leaves 92.
    ASSERT_EQ(map.size(), 92u);
    std::set<int> inputs;
    // An address is the controller, the kind and the code together. Code 0 may therefore appear
    // several times: input 0 is analog on controller 0, input 1 is rotary on controller 1, and
    // inputs 2 and 55 are switches on controllers 1 and 0.
    std::set<std::tuple<int, int, int>> addresses;
    for (const auto& row : map) {
        // insert reports false in second when the key is already there, so a duplicate is reported
        // at the row that repeats it.
        EXPECT_TRUE(inputs.insert(row.input).second) << "input " << row.input << " twice";
        EXPECT_TRUE(addresses.insert({row.mcu, static_cast<int>(row.kind), row.code}).second)
            << "address of " << row.input << " taken";
    }
    // Checked by index as well as by size, because a count of 92 alone would not show which input
    // is absent.
    for (int input = 0; input < 93; ++input)
        EXPECT_EQ(inputs.count(input), input == 54 ? 0u : 1u) << input;

    struct Case {
        int input;
        int mcu;
        Kind kind;
        int code;
        int flag;
    };
    const Case cases[] = {
        {0, 0, Kind::kAnalog, 0, 2},    {1, 1, Kind::kRotary, 0, 0},    {2, 1, Kind::kSwitch, 0, 0},
        {6, 1, Kind::kSwitch, 4, 0},    {7, 1, Kind::kSwitch, 16, 0},   {11, 1, Kind::kSwitch, 20, 0},
        {12, 1, Kind::kSwitch, 32, 0},  {15, 1, Kind::kSwitch, 35, 0},  {16, 1, Kind::kAnalog, 9, 0},
        {18, 0, Kind::kSwitch, 52, 0},  {21, 1, Kind::kAnalog, 2, 0},   {22, 1, Kind::kAnalog, 4, 0},
        {26, 1, Kind::kAnalog, 8, 0},   {27, 1, Kind::kSwitch, 52, 0},  {29, 1, Kind::kAnalog, 12, 0},
        {30, 0, Kind::kSwitch, 64, 0},  {32, 0, Kind::kSwitch, 34, 0},  {34, 0, Kind::kSwitch, 84, 0},
        {35, 0, Kind::kSwitch, 36, 0},  {36, 1, Kind::kSwitch, 64, 0},  {41, 1, Kind::kSwitch, 80, 0},
        {50, 1, Kind::kSwitch, 100, 0}, {51, 1, Kind::kSwitch, 112, 0}, {53, 1, Kind::kAnalog, 14, 0},
        {55, 0, Kind::kSwitch, 0, 0},   {64, 0, Kind::kSwitch, 20, 0},  {66, 0, Kind::kSwitch, 49, 0},
        {67, 0, Kind::kSwitch, 32, 0},  {69, 0, Kind::kAnalog, 2, 0},   {71, 0, Kind::kSwitch, 51, 0},
        {72, 1, Kind::kAnalog, 3, 0},   {76, 0, Kind::kSwitch, 83, 0},  {77, 1, Kind::kSwitch, 36, 0},
        {81, 1, Kind::kSwitch, 51, 0},  {82, 0, Kind::kSwitch, 33, 0},  {83, 0, Kind::kAnalog, 3, 0},
        {91, 0, Kind::kAnalog, 11, 1},  {92, 0, Kind::kAnalog, 12, 0},
    };
    for (const Case& c : cases) {
        const auto found = std::find_if(map.begin(), map.end(), [&](const auto& row) { return row.input == c.input; });
        // The test must stop here when the row is absent, because the lines below dereference the
        // iterator.
        ASSERT_NE(found, map.end()) << c.input;
        EXPECT_EQ(found->mcu, c.mcu) << c.input;
        EXPECT_EQ(found->kind, c.kind) << c.input;
        EXPECT_EQ(found->code, c.code) << c.input;
        EXPECT_EQ(found->flag, c.flag) << c.input;
    }
    // The message processor's index finds each entry.
    const PanelHardwareDescription description = Tessal8Panel::Tessal8PanelHardware::MakeDescription();
    // The input count still includes the aftertouch, so it is one larger than the map. Code that
    // sizes something by input number must use the count, not the size of the map.
    EXPECT_EQ(description.inputCount, 93);
    EXPECT_EQ(description.inputMap.size(), 92u);
    for (const auto& row : map) {
        // The lookup goes by input number, not by position in the map; the two drift apart after
        // 54, which has no row.
        const PanelInputMapEntry* entry = description.FindInputEntry(row.input);
        ASSERT_NE(entry, nullptr) << row.input;
        EXPECT_EQ(entry->code, row.code);
    }
}

TEST_F(FrontPanelTablesTest, EightySingleColourLedsWithTheirNamesOnChannelsOfTheirOwn)
{
    const PanelHardwareDescription description = Tessal8Panel::Tessal8PanelHardware::MakeDescription();
    ASSERT_EQ(description.GetLedCount(), 80);
    ASSERT_EQ(description.ledNames.size(), 80u);
    std::set<std::pair<int, int>> channels;
    for (int led = 0; led < 80; ++led) {
        // Each wiring is optional, so its presence is asserted before it is dereferenced.
        ASSERT_TRUE(description.leds[static_cast<std::size_t>(led)].has_value()) << led;
        const auto& wiring = *description.leds[static_cast<std::size_t>(led)];
        EXPECT_EQ(wiring.kind, TovikPi::PanelCommands::LedDescriptor::kSingleColour) << led;
        // A single colour LED is identified here by its controller and first channel. Two LEDs
        // sharing that pair would light together, and the second insert would fail.
        EXPECT_TRUE(channels.insert({wiring.mcu, wiring.channels[0]}).second) << led;
        // Looking up an LED's name must lead back to the same index. This also proves the names
        // unique, since a repeated name can return just one of its two indices.
        EXPECT_EQ(description.FindLedByName(description.ledNames[static_cast<std::size_t>(led)]), led);
    }
    // The name of LED 5 is written as UTF-8 bytes, which keeps the comparison independent of the
    // encoding of the source file.
    const std::map<int, std::string> names = {{0, "Perform"},       {5, "\xC3\x97"},         {13, "Reverb On"},
                                              {20, "WSeq Steps"},   {24, "Bank A"},          {43, "Step 16"},
                                              {51, "Layer D On"},   {62, "Loop Mode ->"},    {69, "Envelope Vol"},
                                              {73, "More"},         {78, "LFO Tempo Sync"},  {79, "Performance Mod Knobs"}};
    for (const auto& [led, name] : names)
        EXPECT_EQ(description.ledNames[static_cast<std::size_t>(led)], name) << led;
    // The vector has one entry per screen, so this expects a single screen with 22 pages.
    EXPECT_EQ(description.screenPageCounts, std::vector<int>{22});
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
