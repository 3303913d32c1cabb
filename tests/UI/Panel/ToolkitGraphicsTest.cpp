/*
 * Checks the drawn parts of the panel toolkit, the value bar, the lanes graphic and the envelope
 * graphic, along with a few small shared helpers. Bar and envelope do not draw when a value
 * changes: the change starts a shared timer, and the drawing runs later, as a subrate task for the
 * bar and on the panel's thread for the envelope. Several changes within one interval therefore
 * end in a single draw. The lanes graphic is drawn by calling it directly and skips unchanged
 * states. Tests steer all this with the test clock and compare the recorded screen calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Context/EditTransactionThread.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/RunOnAudioThread.h"
#include "UI/Panel/AdsrGraphic.h"
#include "UI/Panel/Calibration/CalibrationRangeCopies.h"
#include "UI/Panel/LanePresetChangeListener.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/SequenceLanesGraphic.h"
#include "UI/Panel/TimedPopupMessage.h"
#include "UI/Panel/ToolkitTestSupport.h"
#include "UI/Panel/ValueDisplayBar.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using namespace CommonPanel;
using namespace std::chrono_literals;

// Polls until the condition holds or 10 seconds have passed, so a draw that never comes fails the
// test and does not hang it. The condition runs on the calling thread and reads what another
// thread writes, so it must be fit for that.
template <class Condition>
bool WaitFor(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class GraphicsTest : public ToolkitFixture {};

// ----- The value bar -----

TEST_F(GraphicsTest, TheValueBarsGeometryAndItsDisplayRange)
{
    // The two numbers after the rectangle are the bar's index and the count of bars. One bar takes
    // the 128 columns less 2 on each side, 124; inside the frame 122 are left, so positions run
    // from 0 to 121.
    ValueDisplayBar whole(screen.get(), 0, PanelRect{0, 20, 128, 10}, 0, 1, 0.0f, 1.0f);
    EXPECT_EQ(whole.GetOuterRect(), (PanelRect{2, 20, 124, 10}));
    EXPECT_EQ(whole.GetInnerRect(), (PanelRect{3, 21, 122, 8}));
    EXPECT_EQ(whole.GetMarkerY(), 31);
    EXPECT_EQ(whole.GetDisplayMinimum(), 0.0f) << "the margins are clamped away";
    EXPECT_EQ(whole.GetDisplayMaximum(), 1.0f);
    EXPECT_EQ(whole.Position(-1.0f), 0);
    EXPECT_EQ(whole.Position(2.0f), 121);
    EXPECT_EQ(whole.Position(0.5f), 61) << "121 / 2, to the nearest";
    // Three bars of 40 with gaps of 2 fill the same 124 columns, and index 2 starts at 2 x 42 + 2
    // = 86. The displayed range is wider than 0.2 to 0.8 by 5 percent of its span, 0.03, at each
    // end.
    ValueDisplayBar third(screen.get(), 1, PanelRect{0, 20, 128, 10}, 2, 3, 0.2f, 0.8f);
    EXPECT_EQ(third.GetOuterRect(), (PanelRect{2 * (40 + 2) + 2, 20, 40, 10}));
    EXPECT_FLOAT_EQ(third.GetDisplayMinimum(), 0.17f);
    EXPECT_FLOAT_EQ(third.GetDisplayMaximum(), 0.83f);
    // A count of zero has to give an empty bar, not a division by zero.
    ValueDisplayBar none(screen.get(), 0, PanelRect{0, 20, 128, 10}, 0, 0, 0.0f, 1.0f);
    EXPECT_EQ(none.GetOuterRect().width, 0);
}

TEST_F(GraphicsTest, TenValuesWithinTwentyMillisecondsDrawOnceOnTheEditThread)
{
    // With this thread running, the bar's drawing task is carried out there and not by a drain in
    // the test.
    EditTransactionThread editThread(context);
    ASSERT_TRUE(editThread.Start());
    ValueDisplayBar bar(screen.get(), 0, PanelRect{0, 20, 128, 10}, 0, 1, 0.0f, 1.0f);
    // The second number of a marker picks its shape: 0 a triangle, 1 a flag to the right, 2 a flag
    // to the left.
    bar.SetMarkers({{0.25f, 0}, {2.0f, 1}, {0.5f, 2}});
    for (int i = 1; i <= 10; ++i)
        bar.SetValue(i * 0.05f);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(19));
    EXPECT_EQ(bar.GetDrawCount(), 0);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(1));
    // The clock has fired the timer, but the drawing happens on the other thread, so the test has
    // to wait for it.
    ASSERT_TRUE(WaitFor([&] { return bar.GetDrawCount() == 1; }));
    EXPECT_TRUE(bar.WasLastDrawOnEditThread());
    // Stopping the thread before the recorded calls are read leaves nobody adding to them.
    editThread.Stop(5000);
    // 0.5 fills 62 columns, the rest cleared; the markers below.
    EXPECT_TRUE(screen->HasCall("FillRect 3 21 62 8 1"));
    EXPECT_TRUE(screen->HasCall("ClearRect 65 21 60 8"));
    EXPECT_TRUE(screen->HasCall("ClearRect 0 31 128 4")) << "the marker row from 3 before to 3 after the range";
    // 0.25 x 121 rounds to 30, and 30 + 3 gives 33. The marker at 2.0 is held to position 121 and
    // drawn at 124; the one at 0.5 is at 61 + 3 = 64.
    EXPECT_TRUE(screen->HasCall("DrawLine 33 31 30 34 0")) << "a triangle at 0.25";
    EXPECT_TRUE(screen->HasCall("DrawLine 124 33 127 33 0")) << "a flag past the end at the end";
    EXPECT_TRUE(screen->HasCall("DrawLine 64 33 61 33 0")) << "a flag to the left";
    EXPECT_EQ(bar.GetDrawCount(), 1);
}

TEST_F(GraphicsTest, ResetDrawsTheEmptyFrameOnTheBarsLayerAndCancelForgetsTheChange)
{
    ValueDisplayBar bar(screen.get(), 1, PanelRect{0, 20, 128, 10}, 0, 1, 0.0f, 1.0f);
    const std::size_t first = screen->calls.size();
    bar.Reset();
    // The bar switches to the layer it was built with, here 1, and puts back the previous one, so
    // later drawing by others is not sent to its layer. Reset does not add to the draw count.
    EXPECT_EQ(CallsSince(first), (std::vector<std::string>{"SetDrawLayer 1", "FillRect 2 20 124 10 0", "SetDrawLayer 0"}));
    bar.Cancel();
    Advance(100);
    context.DrainSubrateTasks();
    EXPECT_EQ(bar.GetDrawCount(), 0);
    bar.SetStyle(1);
    bar.SetValue(0.0f);
    Advance(20);
    // No edit thread runs in this test, so the drain carries out the drawing task that the timer
    // queued.
    context.DrainSubrateTasks();
    EXPECT_EQ(bar.GetDrawCount(), 1);
    EXPECT_TRUE(screen->HasCall("DrawLine 3 21 3 28 0")) << "style 1: one line at the value";
}

// ----- The lanes graphic -----

class TestLanes final : public SequenceLanesGraphic {
public:
    using SequenceLanesGraphic::SequenceLanesGraphic;
    // The row indexes the table directly, so it must be from 0 to 6.
    std::string GetLaneName(int row) override
    {
        static const char* const names[] = {"MASTER", "TIMING", "SAMPLE", "PITCH", "SHAPE", "GATE", "STEPSQ"};
        return names[row];
    }
};

class LanesTest : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        wave.AddChildObject(&master);
        wave.AddChildObject(&timing);
        sound.AddChildObject(&wave);
        state[7].stepCount = 8;
        state[0].stepCount = 20;
        state[0].playingStep = 17;
        // The marks are step numbers within the 20 steps. Steps 0, 2 and 15 are on page A, while
        // 19 shares page B with the playing step 17.
        state[0].marks = {0, 19, 2, 15};
        lanesGraphic = std::make_unique<TestLanes>(panel.get(), screen.get(), 22, 5);
    }
    std::vector<std::string> StepRows() const { return screen->CallsStartingWith("DrawTextAt '"); }

    RangeDescriptor flag{"Toolkit Flag", 0, 1};
    RangeDescriptor number{"Toolkit Number", 0, 100};
    ServerObject wave{"Wave Sequence"};
    TestParameter useMaster{wave, "Use Master", &flag, 1};
    ServerObject master{"Master Control"};
    TestParameter time{master, "Master Duration Time", &number, 20};
    TestParameter note{master, "Master Duration Note", &number, 12};
    TestParameter multiplier{master, "Master Duration Note Multiplier", &number, 2};
    ServerObject timing{"Timing Lane"};
    TestParameter mode{timing, "Mode", &flag, 1};
    SequenceLanesGraphic::LaneState state{};
    // Declared last and so destroyed first, before the objects and parameters it has drawn from.
    std::unique_ptr<TestLanes> lanesGraphic;
};

TEST_F(LanesTest, AFullDrawShowsTheRowsTheMasterRowAndTheStepPages)
{
    // Rows are 6 pixels apart from y 22, so row 2, SAMPLE, is at 34 and its contents one pixel
    // lower at 35.
    lanesGraphic->SetSelectedLaneSource([] { return 2; });
    screen->calls.clear();
    lanesGraphic->Draw(&wave, state, false, true);
    EXPECT_TRUE(screen->HasCall("DrawText 'SAMPLE' 0 34 27 7 a0 c1 i1 k1")) << "the selected lane inverted";
    EXPECT_TRUE(screen->HasCall("DrawLine 27 22 27 63 0"));
    EXPECT_TRUE(screen->HasCall("FillRect 29 23 52 5 0")) << "the progress bar's outline";
    EXPECT_TRUE(screen->HasCall("DrawText '1/4 x2' 81 23 47 5 a1 c1 i0 k0")) << "tempo mode: note and multiplier";
    // Lane 0: 20 steps playing 17: page B with four marks.
    EXPECT_TRUE(screen->HasCall("DrawText 'B' 29 35 4 5 a0 c1 i0 k0"));
    // One character code per step of page B, each a symbol in font 6. A plain step is 80 and the
    // playing one 79; the four marks in order give 78, 86, 82 and 84.
    const std::string marks = {static_cast<char>(80), static_cast<char>(79), static_cast<char>(80), static_cast<char>(86)};
    EXPECT_TRUE(screen->HasCall("DrawTextAt '" + marks + "' 33 35")) << "steps 16 .. 19: 17 plays, 19 the second mark";
    EXPECT_TRUE(screen->HasCall("SetFont 6")) << "the marks in the step font";
    EXPECT_TRUE(screen->HasCall("ClearRect 33 35 95 5"));
    EXPECT_EQ(lanesGraphic->StepCode(state[0], 0), 78);
    EXPECT_EQ(lanesGraphic->StepCode(state[0], 2), 82);
    EXPECT_EQ(lanesGraphic->StepCode(state[0], 15), 84);
    // Two marks share step 1 here, which is also playing, and that case has a code of its own.
    SequenceLanesGraphic::LaneRecord shared;
    shared.stepCount = 4;
    shared.playingStep = 1;
    shared.marks = {1, 1, 3, 2};
    EXPECT_EQ(lanesGraphic->StepCode(shared, 1), 88) << "two marks on the playing step";
    EXPECT_EQ(lanesGraphic->StepCode(shared, 0), 80);
}

TEST_F(LanesTest, AnUnchangedStateDrawsNothingAndAMovedMarkShowsItsPageFor25Ticks)
{
    lanesGraphic->Draw(&wave, state, false, true);
    const int draws = lanesGraphic->GetDrawCount();
    screen->calls.clear();
    lanesGraphic->Draw(&wave, state, true, false);
    EXPECT_TRUE(screen->calls.empty()) << "nothing sent for an unchanged state";
    EXPECT_EQ(lanesGraphic->GetDrawCount(), draws);
    // Step 3 is on page A while the playing step 17 is on page B, so the page has to change for
    // the move to be seen.
    state[0].marks[1] = 3;  // the second mark moves to step 3 on page A
    lanesGraphic->Draw(&wave, state, true, false);
    EXPECT_TRUE(screen->HasCall("DrawText 'A' 29 35 4 5 a0 c1 i0 k0"));
    // The hold is counted in Draw calls. The draw that showed the move and these 24 make 25, and
    // the next one returns to page B.
    for (int tick = 0; tick < 24; ++tick)
        lanesGraphic->Draw(&wave, state, true, false);
    screen->calls.clear();
    lanesGraphic->Draw(&wave, state, true, false);
    EXPECT_TRUE(screen->HasCall("DrawText 'B' 29 35 4 5 a0 c1 i0 k0")) << "back to the playing step's page";
}

TEST_F(LanesTest, MasterOffShowsItsTextAndNoBarAndTimeModeShowsSeconds)
{
    useMaster.Set(0);
    lanesGraphic->Draw(&wave, state, false, true);
    EXPECT_TRUE(screen->HasCall("DrawTextAt 'MASTER OFF' 58 23"));
    EXPECT_EQ(Count("FillRect 29 23 52 5 0"), 0);
    useMaster.Set(1);
    // Mode 0 shows the duration in seconds, taken from the time parameter, where mode 1 shows note
    // and multiplier.
    mode.Set(0);
    state[SequenceLanesGraphic::kMasterRecord].progress = 0.5f;
    screen->calls.clear();
    lanesGraphic->Draw(&wave, state, false, false);
    EXPECT_TRUE(screen->HasCall("DrawText '20 SEC' 81 23 47 5 a1 c1 i0 k0"));
    // The outline is 52 wide, which leaves 50 inside its border, and a progress of 0.5 fills 25 of
    // them.
    EXPECT_TRUE(screen->HasCall("FillRect 30 24 25 3 1")) << "half the bar";
    screen->calls.clear();
    lanesGraphic->Draw(nullptr, state, false, true);
    EXPECT_TRUE(screen->calls.empty()) << "nothing without a wave sequence";
}

// ----- The envelope graphic -----

class AdsrTest : public GraphicsTest, protected TestEnvelope {
protected:
    // Attack, decay and release start at 100, their curves at 3, 6 and 6, and sustain at 50. The
    // expected geometries and DrawEnvelope calls below build on these.
    AdsrTest() : TestEnvelope(100, 100, 100, 3, 6, 6, 50) {}
    void SetUp() override
    {
        GraphicsTest::SetUp();
        group = new PanelScreenPageGroupWithTitleBar(panel.get(), screen.get());
        group->SetTitleBar(11, 0, 0);
        // Three sub-pages, because the graphic draws on 0 and 1 and a test needs one where it does
        // not.
        for (int i = 0; i < 3; ++i)
            group->SetPage(i, new TestFieldPage(panel.get(), screen.get(), 0));
        Manager().SetPage(12, group);
        Manager().ShowPage(PageLocation{12, 0, -1, -1}, false);
        sound.AddChildObject(&envelope);
    }
    void TearDown() override
    {
        // The graphic holds pointers to the screen and the page group, so it must go while the
        // base fixture still has them.
        graphic.reset();
        GraphicsTest::TearDown();
    }
    void Make() { graphic = std::make_unique<AdsrGraphic>(screen.get(), group, PanelRect{2, 36, 124, 27}); }

    PanelScreenPageGroupWithTitleBar* group = nullptr;
    std::unique_ptr<AdsrGraphic> graphic;
};

TEST_F(AdsrTest, TheWidthsAndTheSustainHeightFollowTheControlPositions)
{
    Make();
    graphic->Bind(&envelope, 1);
    // Attack, decay and sustain share 92 columns, 31 + 31 + 30, and release follows with up to 31.
    // With the times at 0 below, sustain takes all 92.
    EXPECT_EQ(graphic->GetGeometry(), (AdsrGraphic::Geometry{31, 31, 30, 31, 13}));
    attack.Set(0);
    decay.Set(0);
    release.Set(0);
    EXPECT_EQ(graphic->GetGeometry(), (AdsrGraphic::Geometry{0, 0, 92, 0, 13}));
    Advance(50);
    // After the rectangle come the four widths, the three curves, the sustain height and last the
    // number given to Bind.
    EXPECT_TRUE(screen->HasCall("DrawEnvelope 2 36 124 27 0 0 92 0 3 6 6 13 1"));
    EXPECT_EQ(graphic->GetDrawCount(), 1) << "binding and three changes within 50 ms: one draw";
}

TEST_F(AdsrTest, ChangesAreDrawnAtMostOnceEvery50msAndACurveForcesADraw)
{
    Make();
    graphic->Bind(&envelope, 0);
    Advance(50);
    ASSERT_EQ(graphic->GetDrawCount(), 1);
    // Six changes, from 90 down to 65, fall into one interval and must end in one draw.
    for (int v = 90; v > 60; v -= 5)
        attack.Set(v);
    Advance(49);
    EXPECT_EQ(graphic->GetDrawCount(), 1);
    Advance(1);
    EXPECT_EQ(graphic->GetDrawCount(), 2);
    attackCurve.Set(3);
    Advance(50);
    EXPECT_EQ(graphic->GetDrawCount(), 2) << "an unchanged curve draws nothing";
    // The widths stay the same here, so comparing geometry alone would miss this change; the
    // curves have to be compared too.
    attackCurve.Set(7);
    Advance(50);
    EXPECT_EQ(graphic->GetDrawCount(), 3) << "a new curve with the same widths draws";
}

TEST_F(AdsrTest, NothingIsDrawnOffSubPagesZeroAndOneOrWhileHidden)
{
    Make();
    graphic->Bind(&envelope, 0);
    Advance(50);
    group->SetSubPage(2);
    attack.Set(10);
    Advance(100);
    EXPECT_EQ(graphic->GetDrawCount(), 1);
    group->SetSubPage(1);
    attack.Set(20);
    Advance(50);
    EXPECT_EQ(graphic->GetDrawCount(), 2);
    // Brings another page to the front, so the graphic's group is hidden although its sub-page is
    // still 1.
    ShowFieldPage();
    attack.Set(30);
    Advance(100);
    EXPECT_EQ(graphic->GetDrawCount(), 2);
}

TEST_F(AdsrTest, TheDrawTakesTheScreenLockOnThePagesLayerAndNotWhileSuspended)
{
    Make();
    graphic->Bind(&envelope, 0);
    // Fires the timer without servicing the panel's thread, so the draw is still pending when the
    // lock is taken below.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(50));
    screen->SetDrawLayer(1);  // as a popup's drawing would leave it, were it in the middle
    const std::size_t first = screen->calls.size();
    {
        std::unique_lock held(screen->GetScreenLock(), std::defer_lock);
        std::promise<void> locked;
        // Hides the envelope's parameter of the same name inside this block.
        std::promise<void> release;
        std::thread other([&] {
            std::lock_guard lock(screen->GetScreenLock());
            locked.set_value();
            release.get_future().wait();
        });
        // The draw may start once the other thread surely holds the lock; otherwise it could slip
        // in first and the wait would prove nothing.
        locked.get_future().wait();
        auto draw = std::async(std::launch::async, [&] { panel->GetThread().ServiceOnce(); });
        EXPECT_EQ(draw.wait_for(100ms), std::future_status::timeout) << "the draw waits for the screen lock";
        release.set_value();
        other.join();
        draw.wait();
    }
    // The draw sets the page's layer 0 itself and puts back the 1 it found. Otherwise the envelope
    // would land on the popup's layer.
    EXPECT_EQ(CallsSince(first), (std::vector<std::string>{"SetDrawLayer 0", "DrawEnvelope 2 36 124 27 31 31 30 31 3 6 6 13 0",
                                                           "SetDrawLayer 1"}));
    screen->SetDrawLayer(0);
    screen->SetSuspended();
    attack.Set(5);
    Advance(50);
    EXPECT_EQ(graphic->GetDrawCount(), 1) << "suspended: nothing drawn";
}

TEST_F(AdsrTest, UnbindingWhileTheTimerFiresNeverDeadlocks)
{
    Make();
    std::atomic<bool> stop{false};
    // One thread keeps firing the timer while the other binds and unbinds 300 times. Unbinding
    // must not wait for a timer callback while holding a lock that the callback needs.
    auto ticks = std::async(std::launch::async, [&] {
        while (!stop)
            SharedThreadTimer::AdvanceTestClock(50, 1000);
    });
    auto binds = std::async(std::launch::async, [&] {
        for (int i = 0; i < 300; ++i) {
            graphic->Bind(&envelope, 0);
            attack.Set(i % 100);
            graphic->Bind(nullptr, 0);
        }
    });
    EXPECT_EQ(binds.wait_for(20s), std::future_status::ready);
    stop = true;
    ticks.wait();
    // Runs whatever signal is left over, at a time when no envelope is bound any more.
    panel->GetThread().ServiceOnce();
}

// ----- Drawing never runs on an audio thread -----

TEST_F(GraphicsTest, ADrawingBegunOnAnAudioThreadIsRefusedAndCounted)
{
    TimedPopupMessage popup(screen.get());
    const std::size_t first = screen->calls.size();
    Testing::RunOnAudioThread(context, [&] {
        ScreenDrawScope scope(screen.get());
        EXPECT_FALSE(scope.Draws());
        popup.ShowMessage("From the audio side", 6, 0, -1);
    });
    // At least two refusals: one from the scope opened directly and one from the popup's attempt
    // to show.
    EXPECT_GE(screen->GetAudioThreadDrawRefusals(), 2u);
    EXPECT_EQ(CallsSince(first).size(), 0u);
    EXPECT_FALSE(popup.IsShown());
}

// ----- Small shared members -----

TEST(CalibrationCopiesTest, RangesCopyUnchangedAndTheTwoPointFormLeavesTheCentre)
{
    PanelControllerRange pitch;
    pitch.minimum = 0.1f;
    pitch.centre = 0.52f;
    pitch.maximum = 0.9f;
    ZarnProtocolMessage::Tessal8::FrontPanelCalibration calibration;
    auto* section = calibration.mutable_controllers_section();
    StoreCentredCalibrationRange(pitch, *section->mutable_pitch_wheel());
    PanelControllerRange back;
    LoadCentredCalibrationRange(back, section->pitch_wheel());
    EXPECT_EQ(back.minimum, 0.1f);
    EXPECT_EQ(back.centre, 0.52f);
    EXPECT_EQ(back.maximum, 0.9f);
    PanelControllerRange wheel;
    wheel.minimum = 0.05f;
    wheel.maximum = 0.95f;
    wheel.centre = 0.3f;
    // The message starts with a centre of 0.25 and the range has 0.3, so the checks can tell
    // whether a two-point store overwrote it and whether a load picked it up.
    section->mutable_mod_wheel()->set_center(0.25f);
    StoreCalibrationRange(wheel, *section->mutable_mod_wheel());
    EXPECT_EQ(section->mod_wheel().center(), 0.25f) << "a two-point store leaves the message's centre";
    StoreCalibrationRange(wheel, *section->mutable_joystick_x());
    PanelControllerRange read;
    LoadCalibrationRange(read, section->mod_wheel());
    EXPECT_EQ(read.minimum, 0.05f);
    EXPECT_EQ(read.maximum, 0.95f);
    EXPECT_EQ(read.centre, 0.5f) << "nor reads it";
    std::string bytes;
    ASSERT_TRUE(calibration.SerializeToString(&bytes));
    // Decoding with protoc and the .proto file checks the bytes without relying on the generated
    // classes that wrote them. The joystick's text has no center line, as the two-point store
    // never set that field.
    const std::string decoded = TestSupport::DecodeWithProtoc(bytes, "ZarnProtocolMessage.Tessal8.FrontPanelCalibration",
                                                              "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.proto", {"."});
    EXPECT_NE(decoded.find("pitch_wheel {\n    min: 0.1\n    max: 0.9\n    center: 0.52\n  }"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("joystick_x {\n    min: 0.05\n    max: 0.95\n  }"), std::string::npos) << decoded;
}

TEST(LanePresetListenerTest, ADatabaseIdChangeAndAChildChangeEachTellOnce)
{
    struct Watcher final : LanePresetChangeListener {
        void LanePresetChanged() override { ++changes; }
        int changes = 0;
    } watcher;
    watcher.ObjectDatabaseIdChanged(nullptr);
    EXPECT_EQ(watcher.changes, 1);
    watcher.ChildChanged(nullptr, 0, nullptr);
    EXPECT_EQ(watcher.changes, 2);
    // A plain value change belongs to neither of the two kinds reported, so the count stays at 2.
    watcher.ObjectValueChanged(nullptr);
    EXPECT_EQ(watcher.changes, 2);
}

} // namespace
} // namespace Quorvane
