/*
 * Drives panel fields, a popup, the list and text pages and several graphics on an emulated
 * display and compares what they draw with named golden screens. A test first calls Build, which
 * starts the rig, creates a page with six fields and binds five of them to the parameters in
 * Sound. After that, input arrives as script lines such as a press or a turn, while panel objects
 * are touched in work posted to the panel's thread. Toolkit time moves when a script advances the
 * test clock, so delays can be checked to the millisecond. TearDown separates fields and
 * parameters before either side is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Parameter/Descriptors/StringParameterDescriptor.h"
#include "Parameter/StringParameter.h"
#include "UI/Panel/AdsrGraphic.h"
#include "UI/Panel/CustomValueMappingListBoxField.h"
#include "UI/Panel/Hardware/ToolkitGoldenRig.h"
#include "UI/Panel/ToolkitTestSupport.h"
#include "UI/Panel/LocalListBoxField.h"
#include "UI/Panel/NoteLengthNameValueField.h"
#include "UI/Panel/ObjectListBoxField.h"
#include "UI/Panel/SequenceLanesGraphic.h"
#include "UI/Panel/StepNameValueField.h"
#include "UI/Panel/TimedPopupMessage.h"
#include "UI/Panel/ValueDisplayBar.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using namespace CommonPanel;

// Members are destroyed in reverse order, so the rig outlives the sound and the popup even without
// the explicit resets in TearDown. The fixture never deletes page, which is a plain pointer.
class ToolkitGoldenTest : public ::testing::Test {
protected:
    // The objects the fields show.
    struct Sound {
        explicit Sound(ServerObject& sound)
        {
            // The literal is split because a hex escape takes in every hex digit that follows it:
            // written together, the 3 would become part of the escape instead of a character of
            // the name.
            sound.AddParameter(&name, "Name", &nameDescriptor, ParameterValue("Warm Pad 2\xC3\x97" "3"));
            mode.Set(2);
        }
        // Descriptors come before the parameters that point to them, and holder before the
        // parameters attached to it, so that destruction in reverse order removes each parameter
        // before what it refers to.
        RangeDescriptor clockDescriptor{"Golden Clock", 0, 1};
        RangeDescriptor modeDescriptor{"Golden Mode", 0, 11};
        RangeDescriptor lengthDescriptor{"Golden Length", 0, 24};
        RangeDescriptor stepDescriptor{"Golden Step", 0, 63};
        StringParameterDescriptor nameDescriptor{"Golden Name", 0};
        ServerObject holder{"Holder"};
        TestParameter clock{holder, "Clock", &clockDescriptor, 1};
        TestParameter mode{holder, "Mode", &modeDescriptor, 2};
        TestParameter length{holder, "Length", &lengthDescriptor, 12};
        TestParameter step{holder, "Step", &stepDescriptor, 31};
        StringParameter name;
    };

    // Has to be the first call of a test, since rig, sound, page and popup are empty until it has
    // run. The first callback makes the pages, the second binds them during the panel's setup; the
    // second uses page, so the pages must exist by then.
    void Build()
    {
        rig = std::make_unique<ToolkitGoldenRig>(
            [this](ToolkitPanel& panel, PanelObjectScreen& screen) {
                auto* group = new PanelScreenPageGroupWithTitleBar(&panel, &screen);
                group->SetTitleBar(11, 0, 0);
                page = new TestFieldPage(&panel, &screen, 0);
                page->SetTitle("A: Toolkit");
                auto* scope = new LocalListBoxField(page, "Scope", 13, 50, 76);
                scope->SetStrings({"Performance", "Layer", "Effects"});
                // The field numbers are also the order in which Increment steps through the
                // fields: two presses from field 0 reach Mode, five reach Name.
                page->SetField(0, scope);
                auto* clock = new CustomValueMappingListBoxField(page, "Clock", 1, 23, 50, 76);
                clock->AddEntry(0, "Internal");
                clock->AddEntry(1, "External");
                page->SetField(1, clock);
                page->SetField(2, new ObjectListBoxNameValueField(page, "Mode", 1, 33, 50, 76, nullptr));
                page->SetField(3, new NoteLengthNameValueField(page, "Length", 1, 43, 50, 12));
                page->SetField(4, new StepNameValueField(page, "Step", 72, 43, 100, 26));
                page->SetField(5, new TextNameField(page, "Name", 1, 53, 50, 76));
                group->SetPage(0, page);
                panel.Manager().SetPage(0, group);
                popup = std::make_unique<TimedPopupMessage>(&screen);
            },
            [this](ToolkitGoldenRig& built) {
                // The rig is passed in because the member rig is not assigned until the rig's
                // constructor has returned, and setup can run before that.
                ToolkitPanel& panel = *built.panel;
                sound = std::make_unique<Sound>(built.sound);
                built.sound.AddChildObject(&sound->holder);
                // Binding starts at 1: field 0 is a local list that keeps its own value and needs
                // no parameter.
                page->BindField(1, &sound->clock);
                page->BindField(2, &sound->mode);
                page->BindField(3, &sound->length);
                page->BindField(4, &sound->step);
                page->BindField(5, &sound->name);
                panel.Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
            });
        ASSERT_TRUE(rig->started);
    }
    void TearDown() override
    {
        // The rig is null when a test never got as far as creating it; there is then nothing to
        // detach.
        if (rig) {
            // The popup, the fields and the object tree are in use on the panel's thread, so they
            // are taken apart there. The fields let go of the parameters first, then the holder
            // leaves the tree, and only afterwards are the parameters destroyed.
            rig->OnPanelThread([this] {
                popup.reset();
                if (page != nullptr)
                    page->DetachAllFields();
                if (sound)
                    rig->sound.RemoveChildren(rig->sound.GetChildIndex(&sound->holder), 1, false);
            });
        }
        // The name parameter was added to the rig's performance, so the sound goes while that
        // performance still exists.
        sound.reset();
        rig.reset();
    }

    std::unique_ptr<ToolkitGoldenRig> rig;
    std::unique_ptr<Sound> sound;
    TestFieldPage* page = nullptr;
    std::unique_ptr<TimedPopupMessage> popup;
};

// The same golden is used before and after the popup, which proves that hiding it restores the
// page underneath exactly. The message lasts 1000 ms: at 999 it is still up, and one more
// millisecond removes it.
TEST_F(ToolkitGoldenTest, FieldsAPopupOverThemAndThePageAgainOnceItHides)
{
    Build();
    EXPECT_TRUE(rig->Run("sync\nexpect-screen field-page"));
    rig->OnPanelThread([this] { popup->ShowMessage("Calibration OK", 6, 0, 1000); });
    EXPECT_TRUE(rig->Run("expect-screen popup-message"));
    EXPECT_TRUE(rig->Run("advance-clock 999\nsync\nexpect-screen popup-message"));
    EXPECT_TRUE(rig->Run("advance-clock 1\nsync\nexpect-screen field-page")) << "the page under the hidden popup";
    rig->OnPanelThread([this] { popup->ShowTwoLines("Name must be at least", "one character long", 6, 0, 2000); });
    EXPECT_TRUE(rig->Run("expect-screen popup-two-lines"));
}

TEST_F(ToolkitGoldenTest, AnObjectListOnTheListPageScrollsAndCommits)
{
    Build();
    // Two Increments select Mode, and the first turn only opens the list page without moving the
    // selection.
    EXPECT_TRUE(rig->Run("press Increment\nrelease Increment\npress Increment\nrelease Increment\n"
                         "turn Value 1\nsync\nexpect-screen list-page"));
    // The selection has already moved at this point, but the display must still match the earlier
    // golden until the full 50 ms are over.
    EXPECT_TRUE(rig->Run("turn Value 7\nsync\nadvance-clock 49\nsync\nexpect-screen list-page"))
        << "the redraw waits 50 ms";
    EXPECT_TRUE(rig->Run("advance-clock 1\nsync\nexpect-screen list-page-scrolled"));
    EXPECT_TRUE(rig->Run("press Enter\nrelease Enter\nsync\nexpect-screen field-page-mode-chosen"));
    // Mode started at 2 and the second turn added 7, which gives 9; had the opening turn counted
    // as well, the result would be 10.
    EXPECT_EQ(sound->mode.Get(), 9);
}

TEST_F(ToolkitGoldenTest, TheTextEditorTypesANameOfCharactersBeyondAscii)
{
    Build();
    // Five Increments reach the Name field, where Enter opens the text editor on the bound string.
    EXPECT_TRUE(rig->Run("press Increment\nrelease Increment\npress Increment\nrelease Increment\n"
                         "press Increment\nrelease Increment\npress Increment\nrelease Increment\n"
                         "press Increment\nrelease Increment\nsync\npress Enter\nrelease Enter\nsync\nexpect-screen text-edit"));
    // Increment moves the cursor from the W to the second character, so the turn and the Shift tap
    // alter that one alone. The multiplication sign further on must survive the edit as its two
    // bytes.
    EXPECT_TRUE(rig->Run("press Increment\nrelease Increment\nturn Value 3\npress Shift\nrelease Shift\nsync\n"
                         "expect-screen text-edit-typed"));
    EXPECT_TRUE(rig->Run("press Enter\nrelease Enter\nsync\nexpect-screen field-page-renamed"));
    EXPECT_EQ(std::string(sound->name.GetValue().GetString()), "W0rm Pad 2\xC3\x97" "3") << "a, three up: d; the tap: the digits";
}

TEST_F(ToolkitGoldenTest, TheEnvelopeTheValueBarAndTheLanes)
{
    Build();
    struct Objects : TestEnvelope {
        Objects() : TestEnvelope(20, 60, 80, 0, 6, 6, 60) {}
        RangeDescriptor flag{"Golden Flag", 0, 1};
        RangeDescriptor number{"Golden Number", 0, 100};
        ServerObject wave{"Wave Sequence"};
        TestParameter useMaster{wave, "Use Master", &flag, 1};
        ServerObject master{"Master Control"};
        TestParameter time{master, "Master Duration Time", &number, 20};
        TestParameter note{master, "Master Duration Note", &number, 12};
        TestParameter multiplier{master, "Master Duration Note Multiplier", &number, 2};
        ServerObject timing{"Timing Lane"};
        TestParameter mode{timing, "Mode", &flag, 1};
    };
    // Held by pointer so that the objects can be destroyed on the panel's thread at the end, after
    // the graphics that use them.
    auto objects = std::make_unique<Objects>();
    objects->wave.AddChildObject(&objects->master);
    objects->wave.AddChildObject(&objects->timing);
    std::unique_ptr<AdsrGraphic> adsr;
    std::unique_ptr<ValueDisplayBar> bar;
    rig->OnPanelThread([&] {
        PanelObjectScreen* screen = rig->panel->GetScreen(0);
        // The canvas gets no draw function, so it paints only a cleared screen and its title bar,
        // and the graphic under test supplies the rest.
        auto* canvas = new CanvasPage(rig->panel.get(), screen, {});
        canvas->SetTitle("A: Amp Env");
        rig->panel->Manager().SetPage(12, canvas);
        adsr = std::make_unique<AdsrGraphic>(screen, canvas, PanelRect{2, 36, 124, 27});
        rig->panel->Manager().ShowPage(PageLocation{12, -1, -1, -1}, false);
        adsr->Bind(&objects->envelope, 1);
    });
    EXPECT_TRUE(rig->Run("advance-clock 50\nsync\nexpect-screen adsr"));
    // Showing the page and binding the envelope must together lead to a single drawing.
    EXPECT_EQ(adsr->GetDrawCount(), 1);

    rig->OnPanelThread([&] {
        PanelObjectScreen* screen = rig->panel->GetScreen(0);
        auto* canvas = new CanvasPage(rig->panel.get(), screen, {});
        canvas->SetTitle("Calibration");
        rig->panel->Manager().SetPage(13, canvas);
        rig->panel->Manager().ShowPage(PageLocation{13, -1, -1, -1}, false);
        bar = std::make_unique<ValueDisplayBar>(screen, 0, PanelRect{0, 24, 128, 12}, 0, 1, 0.0f, 1.0f);
        bar->Reset();
        bar->SetValue(0.6f);
        bar->SetMarkers({{0.25f, 0}, {0.75f, 1}, {0.1f, 2}});
    });
    EXPECT_TRUE(rig->Run("advance-clock 20"));
    // The drawing runs on "Edit Transaction": waited for by its count.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline uses real time because the test clock stands still here; without it a bar that
    // never draws would hang the test instead of failing it.
    while (bar->GetDrawCount() < 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    EXPECT_TRUE(bar->WasLastDrawOnEditThread());
    EXPECT_TRUE(rig->Run("sync\nexpect-screen value-bar"));

    struct Lanes final : SequenceLanesGraphic {
        using SequenceLanesGraphic::SequenceLanesGraphic;
        // The table has seven names, so row must lie in 0 to 6.
        std::string GetLaneName(int row) override
        {
            static const char* const names[] = {"MASTER", "TIMING", "SAMPLE", "PITCH", "SHAPE", "GATE", "STEPSQ"};
            return names[row];
        }
    };
    std::unique_ptr<Lanes> lanes;
    rig->OnPanelThread([&] {
        PanelObjectScreen* screen = rig->panel->GetScreen(0);
        auto* canvas = new CanvasPage(rig->panel.get(), screen, {});
        canvas->SetTitle("Perform");
        rig->panel->Manager().SetPage(14, canvas);
        rig->panel->Manager().ShowPage(PageLocation{14, -1, -1, -1}, false);
        lanes = std::make_unique<Lanes>(rig->panel.get(), screen, 22, 5);
        lanes->SetSelectedLaneSource([] { return 2; });
        SequenceLanesGraphic::LaneState state{};
        state[7] = {8, 3, 0, {0, 7, 1, 6}, 0.0f, 0};
        state[0] = {20, 17, 0, {0, 19, 2, 15}, 0.0f, 0};
        state[1] = {16, 4, 0, {4, 4, 0, 15}, 0.0f, 0};
        state[6].progress = 0.4f;
        // Nothing on the canvas draws the lanes, so the test calls Draw itself and holds the
        // screen lock while doing so.
        std::lock_guard lock(screen->GetScreenLock());
        lanes->Draw(&objects->wave, state, false, true);
    });
    EXPECT_TRUE(rig->Run("sync\nexpect-screen lanes"));
    // The graphics go before the objects, because the envelope graphic is still bound to one of
    // them.
    rig->OnPanelThread([&] {
        bar.reset();
        adsr.reset();
        lanes.reset();
        objects.reset();
    });
}

TEST_F(ToolkitGoldenTest, TextBeyondAsciiShowsItsGlyphsAndThePlaceholder)
{
    Build();
    rig->OnPanelThread([this] {
        PanelObjectScreen* screen = rig->panel->GetScreen(0);
        // Runs inside the page's Draw, after the screen is cleared and the title bar painted, so
        // the text survives every redraw of the page.
        auto* canvas = new CanvasPage(rig->panel.get(), screen, [](PanelObjectScreen& s) {
            s.SetFont(0);
            s.DrawTextAt("2\xC3\x97" "3 = 6", 1, 13);
            // The split before C is needed because C is a hex digit and would otherwise extend the
            // escape.
            s.DrawTextAt("40\xC2\xB0" "C\xC2\xA0" "max", 1, 23);
            s.DrawTextAt("Caf\xC3\xA9 \xF0\x9F\x8E\xB9", 1, 33);
            s.SetFont(4);
            s.DrawTextAt("2\xC3\x97" "3 40\xC2\xB0 \xC3\xA9", 1, 45);
            s.SetFont(1);
            s.DrawTextAt(" ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 53);
            // The font is state of the screen, so font 0 is selected again for whatever is drawn
            // next.
            s.SetFont(0);
        });
        canvas->SetTitle("Glyphs \xC3\x97");
        rig->panel->Manager().SetPage(15, canvas);
        rig->panel->Manager().ShowPage(PageLocation{15, -1, -1, -1}, false);
    });
    EXPECT_TRUE(rig->Run("sync\nexpect-screen glyphs"));
}

} // namespace
} // namespace Quorvane
