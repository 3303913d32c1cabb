/*
 * Checks the utility screen page end to end: its sub-pages are bound to preference, root and meter
 * objects, values are changed through the object tree or the page's own input handlers, and the
 * tests read back fields, cached controller numbers, popups and drawn screens. The fixture owns
 * one rig per test and binds the page without meters, so tests that need meters bind their own and
 * unbind them before those locals go. KnobPerformance supplies the object tree for the controller
 * look-ups. The CPU tests also change a process-wide cycle budget, which they save first and put
 * back at the end.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8UtilityScreenPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/CpuInfo.h"
#include "Parameter/Catalogue/DebugSettingsDescriptors.h"
#include "Parameter/Catalogue/SystemMeterDescriptors.h"
#include "Products/Tessal8/Product/Tessal8RootObject.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "SystemPagesRig.h"

namespace Quorvane::Testing {
namespace UtilityPageTests {

using CommonPanel::UtilityScreenPage;
using Tessal8Panel::Tessal8UtilityScreenPage;

constexpr int kEnter = 9;

// A performance as the CC look-ups read it: its macro knobs and four tracks,
// each with its channel rule and its program's assignable knobs. A server
// object keeps its name's pointer: the numbered ones come from the dynamic
// children's lasting names.
class KnobPerformance {
public:
    // Builds the tree by the paths the look-ups walk, such as "Tracks|1|Object|Program|Macro
    // Modifiers|Assignable|3|Value". The vectors are declared below but are already constructed
    // when this body runs.
    KnobPerformance()
    {
        // Eleven macro children are made because the performance's mod knobs do not start at child
        // 0: the look-up test expects mod knob 0 at child 3.
        ServerObject* macros = Add(performance, "Macro Modifiers");
        for (int k = 0; k < 11; ++k)
            Value(Add(*macros, GetDynamicChildName(k)));
        ServerObject* tracks = Add(performance, "Tracks");
        for (int layer = 0; layer < 4; ++layer) {
            ServerObject* track = Add(*Add(*tracks, GetDynamicChildName(layer)), "Object");
            // Starts at 0, so each track listens on its own channel until a test sets its entry in
            // globals to 1.
            globals.push_back(Parameter(*track, "Use Global MIDI Channel", 0, 1));
            // The channel equals the layer's index, so layer B (index 1) answers to status 0xB1
            // and no two layers share a channel at the start.
            channels.push_back(Parameter(*track, "MIDI Input Channel", layer, 15));
            ServerObject* assignable = Add(*Add(*Add(*track, "Program"), "Macro Modifiers"), "Assignable");
            for (int k = 0; k < 8; ++k)
                Value(Add(*assignable, GetDynamicChildName(k)));
        }
    }
    // The path is relative to the performance and must end in "|Value" to reach the parameter
    // rather than the knob object holding it.
    Object* Knob(const std::string& path) { return performance.FindObjectByPath(path.c_str()); }

    ServerObject performance{"Performance"};
    std::vector<PanelTesting::TestParameter*> globals;
    std::vector<PanelTesting::TestParameter*> channels;

private:
    // The parent receives a plain pointer while mObjects keeps ownership. Holding unique_ptr means
    // the objects stay at their addresses when the vector grows.
    ServerObject* Add(ServerObject& parent, const char* name)
    {
        mObjects.push_back(std::make_unique<ServerObject>(name));
        parent.AddChildObject(mObjects.back().get());
        return mObjects.back().get();
    }
    PanelTesting::TestParameter* Parameter(ServerObject& parent, const char* name, int value, int maximum)
    {
        // The descriptor is stored first because the parameter is constructed with a pointer to
        // it.
        mDescriptors.push_back(std::make_unique<PanelTesting::RangeDescriptor>("Knob Test Range", 0, maximum));
        mParameters.push_back(std::make_unique<PanelTesting::TestParameter>(parent, name, mDescriptors.back().get(), value));
        return mParameters.back().get();
    }
    void Value(ServerObject* knob) { Parameter(*knob, "Value", 0, 127); }

    // The order of these three members matters: they are destroyed in reverse, so the parameters
    // go before the descriptors they point to and before the objects they hang under.
    std::vector<std::unique_ptr<ServerObject>> mObjects;
    std::vector<std::unique_ptr<PanelTesting::RangeDescriptor>> mDescriptors;
    std::vector<std::unique_ptr<PanelTesting::TestParameter>> mParameters;
};

// Shared set-up for the utility page tests: a fresh rig for each test, with the page bound to the
// preferences and the root but to no meters.
class UtilityPageTest : public ::testing::Test {
protected:
    UtilityPageTest()
    {
        // The null is the meters object. The statistics sub-page therefore starts with unbound
        // fields, which the first test relies on.
        rig.OnPanel([&] { Utility().BindToSystemObjects(rig.preferences.Get(), nullptr, Root()); });
    }
    Tessal8UtilityScreenPage& Utility()
    {
        return *dynamic_cast<Tessal8UtilityScreenPage*>(rig.Page(CommonPanel::kUtilityPage));
    }
    Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage& Assign()
    {
        return *dynamic_cast<Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage*>(Utility().GetMidiCCAssignPage());
    }
    Tessal8::RootObject* Root() { return rig.product.GetTessal8RootObject(); }
    Object* AssignObject(const std::string& path)
    {
        // Paths are given relative to the assignment object: "Layers|3|Mod Knobs|7" becomes "Midi
        // CC Assign|Layers|3|Mod Knobs|7" under the root.
        return Root()->FindObjectByPath(("Midi CC Assign|" + path).c_str());
    }
    void SetInt(Object* object, int value)
    {
        // Writes the object itself rather than the page, so what the tests then see on the page
        // has come through its binding.
        rig.OnPanel([&] { object->SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT); });
    }

    // A member initialised before the constructor's body, which already needs the page.
    SystemPagesRig rig{{0}};
};

TEST_F(UtilityPageTest, TheSubPagesAreBoundToThePreferencesAndTheRoot)
{
    // Assignment fields run as one list: 0 is the scale select, 1 to 8 the performance knobs, then
    // eight for each layer. Layer 3's knob 7 is therefore field 9 + 3 x 8 + 7 = 40.
    const struct {
        int subPage;
        int field;
        Object* object;
    } cases[] = {
        {0, 0, Root()->FindChildByName("Set List Select")},
        {0, 1, rig.preferences.Get()->FindChildByName("Octave Shift")},
        {1, 2, rig.preferences.Get()->FindChildByName("Midi Clock Source")},
        {2, 3, Root()->FindChildByName("Panel Knob Mode")},
        {3, 0, AssignObject("Scale Select")},
        {3, 40, AssignObject("Layers|3|Mod Knobs|7")},
        {4, 7, rig.preferences.Get()->FindChildByName("Patch/Prog/Perf Transpose")},
        {5, 1, Root()->FindChildByName("Display Brightness")},
        {7, 0, rig.preferences.Get()->FindObjectByPath("Version|Version")},
    };
    for (const auto& c : cases) {
        // A misspelt name would give null, and null would equal an unbound field's object, so the
        // look-up is checked before the comparison.
        ASSERT_NE(c.object, nullptr);
        EXPECT_EQ(Utility().GetPage(c.subPage)->GetField(c.field)->GetServerObject(), c.object)
            << c.subPage << "/" << c.field;
    }
    EXPECT_EQ(Utility().GetPage(6)->GetField(0)->GetServerObject(), nullptr) << "no meters given";
}

TEST_F(UtilityPageTest, StatisticsTexts)
{
    // A thousand units make one MB here, and the text cuts off instead of rounding: 999999 stays
    // "999 MB" and 1599999 gives "1.5 GB". Both sides of each change of unit are covered.
    const struct {
        std::int64_t units;
        const char* text;
    } storage[] = {{9999, "< 10 MB"}, {10000, "10 MB"}, {999999, "999 MB"}, {1000000, "1.0 GB"}, {1599999, "1.5 GB"}};
    for (const auto& c : storage)
        EXPECT_EQ(CommonPanel::AvailableStorageField::Format(c.units), c.text) << c.units;
    EXPECT_EQ(CommonPanel::CpuUsageField::Format(0.0), "0.00%");
    // Unlike the storage text, this one rounds, to two decimals.
    EXPECT_EQ(CommonPanel::CpuUsageField::Format(12.345), "12.35%");
    // Not measured (another test of this program may have measured it
    // already): 0, never a division by 0.
    CpuInfo& cpu = CpuInfo::GetInstance();
    // CpuInfo is one instance for the whole process, so the budget found here is put back for the
    // tests that run later.
    const std::uint32_t budget = cpu.GetCycleBudget();
    cpu.SetCycleBudget(0);
    EXPECT_DOUBLE_EQ(cpu.GetUsagePercent(5000), 0.0);
    cpu.SetCycleBudget(budget);
}

TEST_F(UtilityPageTest, TheCpuTextBeforeAndAfterTheCapacityIsMeasured)
{
    // The range must hold the usage values set below; the parameter's name is the one the
    // statistics field is bound by.
    PanelTesting::RangeDescriptor cycles{"Cpu Test Cycles", 0, 100000000};
    ServerObject meters{"Meters"};
    PanelTesting::TestParameter usage(meters, "Average Total CPU Usage", &cycles, 0);
    // Binding again replaces the fixture's null meters, so field 0 of the statistics sub-page now
    // follows the local usage parameter.
    rig.OnPanel([&] { Utility().BindToSystemObjects(rig.preferences.Get(), &meters, Root()); });
    auto* field = dynamic_cast<PanelScreenValueField*>(Utility().GetPage(6)->GetField(0));
    ASSERT_NE(field, nullptr);
    usage.Set(3000);
    CpuInfo& cpu = CpuInfo::GetInstance();
    const std::uint32_t budget = cpu.GetCycleBudget();
    // Only checked when nothing has measured the budget yet, since a test that ran earlier in the
    // same process may have left a real one.
    if (budget == 0) {
        EXPECT_EQ(field->GetCurrentValueText(), "0.00%");
    }
    // The usage is not set again after this, so the expected text also shows that the field works
    // with the current budget when it is read.
    cpu.SetCycleBudget(6000);
    // Capacity is the budget times the number of cores. With four cores this is 3000 x 100 / (6000
    // x 4) = 12.5, shown as "12.50%".
    const double expected = 3000.0 * 100.0 / (6000.0 * cpu.GetCoreCount());
    EXPECT_EQ(field->GetCurrentValueText(), CommonPanel::CpuUsageField::Format(expected));
    cpu.SetCycleBudget(budget);
    // The meters are locals and the rig outlives them, so the page must let go of them before this
    // scope ends.
    rig.OnPanel([&] { Utility().BindToSystemObjects(rig.preferences.Get(), nullptr, Root()); });
}

TEST_F(UtilityPageTest, GoldenStatsPageWithItsFiguresHeldFixed)
{
    // The meters' children with the program's descriptors and figures held
    // fixed: the CPU figure is an eighth of the capacity on any number of
    // cores.
    auto use = [](const ParameterDescriptor& descriptor) { return const_cast<ParameterDescriptor*>(&descriptor); };
    const SystemMeterDescriptors& descriptors = GetSystemMeterDescriptors();
    CpuInfo& cpu = CpuInfo::GetInstance();
    const std::uint32_t budget = cpu.GetCycleBudget();
    // Usage is set to 1000 per core, so the core count cancels out: 1000 x 100 / 8000 = 12.5 on
    // any machine, and the golden image does not depend on the host.
    cpu.SetCycleBudget(8000);
    PanelTesting::RangeDescriptor cycles{"Cpu Golden Cycles", 0, 100000000};
    ServerObject meters{"Meters"};
    PanelTesting::TestParameter usage(meters, "Average Total CPU Usage", &cycles,
                                      static_cast<int>(1000 * cpu.GetCoreCount()));
    // The figure is in thousandths of a degree: 47000 is drawn as 47.00.
    PanelTesting::TestParameter temperature(meters, "CPU Temperature", use(descriptors.cpuTemperature), 47000);
    PanelTesting::TestParameter voices(meters, "Voice Count", use(descriptors.voiceCount), 12);
    // Uses the voice count's descriptor as well, hence the expected text "3 voices".
    PanelTesting::TestParameter stealing(meters, "Voice Stealing", use(descriptors.voiceCount), 3);
    PanelTesting::TestParameter storage(meters, "Available Storage", use(GetEngineLoadDescriptors().availableStorage),
                                        1234567);
    rig.OnPanel([&] { Utility().BindToSystemObjects(rig.preferences.Get(), &meters, Root()); });
    rig.Show(CommonPanel::kUtilityPage, 6);
    // Checked one by one before the image, so that a failure names the figure that is wrong.
    for (const char* text : {"12.50%", "47.00\u00B0C", "12 voices", "3 voices", "1.2 GB"})
        EXPECT_TRUE(rig.screen->Drew(text)) << text;
    EXPECT_TRUE(rig.MatchesGolden("utility-stats-figures"));
    // Restored only after the comparison, because the CPU text depends on the budget at the time
    // it is drawn.
    cpu.SetCycleBudget(budget);
    rig.OnPanel([&] { Utility().BindToSystemObjects(rig.preferences.Get(), nullptr, Root()); });
}

TEST_F(UtilityPageTest, BrightnessSetsTheContrastPlusTwentySeven)
{
    // Both ends of the range: 0 + 27 = 27 and 100 + 27 = 127.
    SetInt(Root()->FindChildByName("Display Brightness"), 0);
    EXPECT_EQ(rig.screen->GetContrast(), 27);
    SetInt(Root()->FindChildByName("Display Brightness"), 100);
    EXPECT_EQ(rig.screen->GetContrast(), 127);
    // A value that is not a number counts as brightness 0, which leaves just the offset.
    EXPECT_EQ(CommonPanel::DisplayBrightnessField::ContrastOf(ParameterValue("text")), 27);
}

TEST_F(UtilityPageTest, ThePowerOnNoticeClosesWithTheFirstInputAndTheCountdownCountsMinutes)
{
    SetInt(rig.preferences.Get()->FindChildByName("Auto Power Off"), 1);
    rig.OnPanel([&] { Utility().RunStartupCheck(); });
    EXPECT_TRUE(Utility().IsNoticeShown());
    // While the notice is up the page claims the encoder too, so a turn can close it as a switch
    // does.
    EXPECT_TRUE(Utility().TakesRotaryEncoder());
    bool taken = false;
    rig.OnPanel([&] { taken = Utility().HandleSwitch(rig.Input(19), false); });
    EXPECT_TRUE(taken) << "a release closes it too";
    EXPECT_FALSE(Utility().IsNoticeShown());

    // One minute and two minutes are both needed to see the singular and the plural.
    rig.OnPanel([&] { Utility().ShowAutoPowerOffWarning(1); });
    EXPECT_TRUE(rig.screen->Drew("1 minute"));
    rig.OnPanel([&] { Utility().ShowAutoPowerOffWarning(2); });
    EXPECT_TRUE(rig.screen->Drew("2 minutes"));
    // Unlike the notice, the countdown does not consume the input: the handler returns false.
    rig.OnPanel([&] { taken = Utility().HandleRotaryEncoder(rig.Input(1), EncoderDelta{1, 0.0f}); });
    EXPECT_FALSE(taken) << "the countdown stays";
    // Any activity ends the countdown.
    rig.OnPanel([&] { Utility().HideAutoPowerOffWarning(true); });
    EXPECT_FALSE(Utility().GetPreferencesPage()->GetWarningPopup().IsShown());

    // The notice: an input leaves it to the page's own handlers (which take
    // that input); other activity (MIDI, the control socket) hides it.
    rig.OnPanel([&] { Utility().RunStartupCheck(); });
    // The argument tells whether the activity was a front panel input. With true the notice stays
    // for the page's own handlers, although the same call hid the countdown above; with false it
    // is hidden.
    rig.OnPanel([&] { Utility().HideAutoPowerOffWarning(true); });
    EXPECT_TRUE(Utility().IsNoticeShown());
    rig.OnPanel([&] { Utility().HideAutoPowerOffWarning(false); });
    EXPECT_FALSE(Utility().GetPreferencesPage()->GetWarningPopup().IsShown());
}

TEST_F(UtilityPageTest, TheFrontPanelsInputsHideTheCountdownEveryTimeItIsShownWhoeverShowedIt)
{
    constexpr int kNeutral = 19;
    // Looks at the popup itself, which serves both the notice and the countdown, where
    // IsNoticeShown tells only of the notice.
    auto shown = [&] { return Utility().GetPreferencesPage()->GetWarningPopup().IsShown(); };
    // Inputs while nothing is shown change nothing.
    rig.Tap(kNeutral);
    rig.Tap(kNeutral);
    EXPECT_FALSE(shown());

    // Repeated so that a hide that worked only the first time would be caught; the minutes run 3,
    // 2, 1.
    for (int round = 0; round < 3; ++round) {
        // Shown through the front panel, then by the page itself.
        rig.OnPanel([&] { rig.panel->ShowAutoPowerOffWarning(3 - round); });
        ASSERT_TRUE(shown()) << "round " << round;
        rig.Tap(kNeutral);
        EXPECT_FALSE(shown()) << "round " << round;
        // An input with nothing to hide comes between the two showings, so the next countdown must
        // still be noticed although the panel did not show it.
        rig.Tap(kNeutral);
        rig.OnPanel([&] { Utility().ShowAutoPowerOffWarning(2); });
        ASSERT_TRUE(shown()) << "round " << round;
        rig.Turn(1);
        EXPECT_FALSE(shown()) << "an encoder turn, round " << round;
    }

    // The power-on notice, closed by the page's own handling of an input;
    // the countdown after it is hidden again.
    SetInt(rig.preferences.Get()->FindChildByName("Auto Power Off"), 1);
    rig.OnPanel([&] { Utility().RunStartupCheck(); });
    ASSERT_TRUE(Utility().IsNoticeShown());
    // Goes straight to the page's handler instead of through the panel, so the popup closes
    // without the panel's own input path being involved.
    rig.OnPanel([&] { Utility().HandleSwitch(rig.Input(kNeutral), true); });
    EXPECT_FALSE(shown());
    rig.Tap(kNeutral);
    rig.OnPanel([&] { Utility().ShowAutoPowerOffWarning(1); });
    ASSERT_TRUE(shown());
    // A press alone is enough to hide it; the release afterwards only leaves the switch up.
    rig.Press(kNeutral);
    EXPECT_FALSE(shown());
    rig.Release(kNeutral);
}

TEST_F(UtilityPageTest, ControllerNumbersOutsideTheTableBecomeTheFirstEntry)
{
    // The table skips some of the 128 controller numbers, so an index into it is not a controller
    // number.
    EXPECT_EQ(CommonPanel::MidiCCSelectNameValueField::GetControllerTable().size(), 106u);
    for (const int outside : {0, 1, 7, 10, 11, 32, 64, 66, 96, 101, 120, 127})
        EXPECT_FALSE(CommonPanel::MidiCCSelectNameValueField::IsInTable(outside)) << outside;
    Object* scale = AssignObject("Scale Select");
    // 7 is not in the table. The page's cached number becomes 2, the first entry, at once, but the
    // object is corrected only when the queued edit runs in Service, so the order of these checks
    // matters.
    SetInt(scale, 7);
    EXPECT_EQ(Assign().GetScaleSelectCC(), 2) << "the cached number is the corrected one";
    rig.Service();
    EXPECT_EQ(scale->GetValue().GetAsInt(), 2) << "the correction, queued as an edit";
    // 9 is in the table and passes through unchanged.
    SetInt(scale, 9);
    EXPECT_EQ(Assign().GetScaleSelectCC(), 9);
}

TEST_F(UtilityPageTest, EnterHeldMovesTenEntriesAndTheEndsStop)
{
    // A known start at the first entry, so that the steps below can be counted.
    SetInt(AssignObject("Scale Select"), 2);
    rig.Show(CommonPanel::kUtilityPage, 3);
    rig.OnPanel([&] { Assign().SetCurrentField(0); });
    rig.Press(kEnter);
    // One detent with Enter held moves ten table entries, not ten numbers: from 2 through 3, 4, 5,
    // 6, 8, 9, 12, 13 and 14 to 15, with 7, 10 and 11 missing from the table.
    rig.OnPanel([&] { Utility().ChangeValue(EncoderDelta{1, 0.0f}); });
    EXPECT_EQ(Assign().GetScaleSelectCC(), 15);
    rig.Release(kEnter);
    // From the eleventh entry, 50 back would pass the start; the value stops at the first entry
    // and does not wrap. The 500 below stops at the last, 119, in the same way.
    rig.OnPanel([&] { Utility().ChangeValue(EncoderDelta{-50, 0.0f}); });
    EXPECT_EQ(Assign().GetScaleSelectCC(), 2);
    rig.OnPanel([&] { Utility().ChangeValue(EncoderDelta{500, 0.0f}); });
    EXPECT_EQ(Assign().GetScaleSelectCC(), 119);
}

TEST_F(UtilityPageTest, TheLookUpsFindTheKnobsAndTheirTies)
{
    KnobPerformance knobs;
    Assign().SetPerformanceObject(&knobs.performance);
    // Controller 20 is given to a performance knob and to a knob of layer A, and 30 to two knobs
    // of layer A, so the look-ups have ties to settle. 40 belongs to layer B alone.
    SetInt(AssignObject("Performance Mod Knobs|0"), 20);
    SetInt(AssignObject("Layers|0|Mod Knobs|0"), 20);
    SetInt(AssignObject("Layers|0|Mod Knobs|2"), 30);
    SetInt(AssignObject("Layers|0|Mod Knobs|5"), 30);
    SetInt(AssignObject("Layers|1|Mod Knobs|3"), 40);
    // Status 0xB0 is a control change on channel 0; the data bytes are controller 20 and value 64.
    const MidiMessage cc20(0xB0, 20, 64);
    EXPECT_EQ(Assign().FindModKnobForMidiCC(kMidiSourceExternal, cc20), knobs.Knob("Macro Modifiers|3|Value"))
        << "the performance knob comes first";
    // The same message from the keyboard source passes over the performance knob and falls through
    // to layer A, whose channel is 0.
    EXPECT_EQ(Assign().FindModKnobForMidiCC(kMidiSourceKeyboard, cc20),
              knobs.Knob("Tracks|0|Object|Program|Macro Modifiers|Assignable|0|Value"))
        << "from another source on layer A's channel";
    EXPECT_EQ(Assign().FindModKnobForMidiCC(kMidiSourceKeyboard, MidiMessage(0xB0, 30, 1)),
              knobs.Knob("Tracks|0|Object|Program|Macro Modifiers|Assignable|2|Value"))
        << "the lower knob of a layer";
    EXPECT_EQ(Assign().FindModKnobForMidiCC(kMidiSourceKeyboard, MidiMessage(0xB1, 40, 1)),
              knobs.Knob("Tracks|1|Object|Program|Macro Modifiers|Assignable|3|Value"));
    EXPECT_EQ(Assign().FindModKnobForMidiCC(kMidiSourceKeyboard, MidiMessage(0xB2, 40, 1)), nullptr)
        << "not layer B's channel";
    // Layer B now follows the global channel, so its own channel 1 no longer matches anything.
    knobs.globals[1]->Set(1);
    EXPECT_EQ(Assign().FindModKnobForMidiCC(kMidiSourceKeyboard, MidiMessage(0xB1, 40, 1)), nullptr)
        << "a layer on the global channel hears only source 2";
    EXPECT_EQ(Assign().FindModKnobForMidiCC(kMidiSourceExternal, MidiMessage(0xB9, 40, 1)),
              knobs.Knob("Tracks|1|Object|Program|Macro Modifiers|Assignable|3|Value"))
        << "whatever its channel";

    // The mod knobs' controller numbers and channels.
    rig.OnPanel([&] { rig.panel->GetLayersSection()->SetServerObject(knobs.performance.FindChildByName("Tracks") != nullptr
                                                                         ? dynamic_cast<ServerObject*>(knobs.performance.FindChildByName("Tracks"))
                                                                         : nullptr,
                                                                     false); });
    rig.OnPanel([&] { rig.panel->GetTessal8ModKnobs().SetPerformanceKnobMode(true); });
    // Input 83 is the first knob and gives performance knob 0's controller. The second number is
    // the channel, -1 here because a performance knob belongs to no layer.
    EXPECT_EQ(Utility().GetControllerAssignment(83), (std::pair<int, int>{20, -1}));
    // 83 + 8 = 91 lies just past the eight knobs, so neither a controller nor a channel is
    // returned.
    EXPECT_EQ(Utility().GetControllerAssignment(91), (std::pair<int, int>{-1, -1}));
    rig.OnPanel([&] { rig.panel->GetTessal8ModKnobs().SetPerformanceKnobMode(false); });
    // In layer mode 85 - 83 = 2 picks layer A's knob 2, and the layer's channel comes with it.
    EXPECT_EQ(Utility().GetControllerAssignment(85), (std::pair<int, int>{30, 0})) << "layer A on channel 0";
    EXPECT_EQ(Utility().GetPerformanceModKnobCC(0), 20);
    EXPECT_EQ(Utility().GetLayerModKnobCC(1, 3), 40);
}

TEST_F(UtilityPageTest, GoldenAssignPageOfFiveRowsAScreen)
{
    // The names follow the field list's layout: 6 is performance knob 5, 9 is layer A's knob 0, 14
    // is layer A's knob 5 and 40 is layer D's knob 7.
    EXPECT_EQ(Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::FieldName(6), "Perf Gate");
    EXPECT_EQ(Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::FieldName(9), "Lyr A Master Mod");
    EXPECT_EQ(Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::FieldName(14), "Lyr A Gate Mod");
    EXPECT_EQ(Tessal8UtilityScreenPage::Tessal8MidiCCAssignPage::FieldName(40), "Lyr D Speed Mod");
    rig.Show(CommonPanel::kUtilityPage, 3);
    EXPECT_EQ(Assign().GetShownScrollPage(), 0);
    EXPECT_TRUE(rig.MatchesGolden("utility-cc-assign-first"));
    // With five rows to a screen, field 5 is the first one on the second screen, so selecting it
    // has to scroll.
    rig.OnPanel([&] { Assign().SetCurrentField(5); });
    EXPECT_EQ(Assign().GetShownScrollPage(), 1);
    EXPECT_TRUE(rig.MatchesGolden("utility-cc-assign-second"));
}

TEST_F(UtilityPageTest, GoldenSubPages)
{
    // The position in the list is the sub-page number. The null at 3 is the assignment sub-page,
    // which has golden images in its own test.
    const char* names[] = {"utility-system-setup", "utility-midi", "utility-controllers", nullptr,
                           "utility-global-scale", "utility-preferences", "utility-stats", "utility-about"};
    for (int subPage = 0; subPage < 8; ++subPage) {
        if (names[subPage] == nullptr)
            continue;
        rig.Show(CommonPanel::kUtilityPage, subPage);
        EXPECT_TRUE(rig.MatchesGolden(names[subPage])) << subPage;
    }
    SetInt(rig.preferences.Get()->FindChildByName("Auto Power Off"), 1);
    rig.OnPanel([&] { Utility().RunStartupCheck(); });
    EXPECT_TRUE(rig.MatchesGolden("utility-power-off-notice"));
    // Called with the notice still up: the countdown takes its place without a hide in between.
    rig.OnPanel([&] { Utility().ShowAutoPowerOffWarning(2); });
    EXPECT_TRUE(rig.MatchesGolden("utility-power-off-countdown"));
}

// Not a fixture test, since the fixture's rig is built with its default settings and this one
// needs a keyboard without aftertouch.
TEST(UtilityWithoutAftertouchTest, TheCurveIsHiddenAndTheRowsMoveUp)
{
    SystemPagesRig rig({0, false});
    auto* utility = dynamic_cast<UtilityScreenPage*>(rig.Page(CommonPanel::kUtilityPage));
    UtilityScreenPage::ControllersPage* controllers = utility->GetControllersPage();
    EXPECT_FALSE(controllers->GetField(1)->IsVisible());
    // Rows are ten pixels apart, so with field 1 hidden the two fields after it close the gap at
    // 22 and 32.
    EXPECT_EQ(controllers->GetField(2)->GetValueRect().y, 22);
    EXPECT_EQ(controllers->GetField(3)->GetValueRect().y, 32);
}

} // namespace UtilityPageTests
} // namespace Quorvane::Testing
