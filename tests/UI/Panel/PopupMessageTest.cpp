/*
 * Exercises popups that draw on a screen layer of their own, mostly by comparing the exact calls
 * that the fixture's screen records. Show and Hide switch the layer and keep the page manager's
 * popup count, while a timed message adds lines of text and an optional hide. That hide takes two
 * steps: the shared timer fires and raises a signal, then the panel's thread carries it out when
 * serviced. Tests that look between the two steps move the test clock by itself and call
 * ServiceOnce later.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "UI/Panel/TimedPopupMessage.h"
#include "UI/Panel/ToolkitTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using CommonPanel::PopupMessageBase;
using CommonPanel::TimedPopupMessage;

// A popup that draws one line of its own.
class BoxPopup final : public PopupMessageBase {
public:
    using PopupMessageBase::PopupMessageBase;
    void DrawContents(const PanelRect& inner) override
    {
        ++contents;
        GetScreen()->DrawText("Sure?", inner, 6, true, false, false);
    }
    // Raised once per drawing of the contents, which tells redraws apart from showings: both draw,
    // but ShowLayer goes out once while the popup stays up.
    int contents = 0;
};

class PopupTest : public ToolkitFixture {};

TEST_F(PopupTest, ShowDrawsOnLayerOneInsideItsWindowAndRestoresLayerAndColour)
{
    BoxPopup popup(screen.get());
    screen->SetDrawColour(0);
    // Keeps earlier calls, such as the SetDrawColour above, out of the comparison. The contents
    // get the window less one pixel on each side, so 2 7 124 54 becomes 3 8 122 52.
    const std::size_t first = screen->calls.size();
    popup.Show(PanelRect{2, 7, 124, 54}, false);
    EXPECT_EQ(CallsSince(first), (std::vector<std::string>{
                                     "SetDrawLayer 1",
                                     "ClearScreen",
                                     "SetLayerWindow 2 7 124 54",
                                     "SetDrawColour 1",
                                     "FillRect 2 7 124 54 0",
                                     "DrawText 'Sure?' 3 8 122 52 a6 c1 i0 k0",
                                     "ShowLayer 1",
                                     "SetDrawLayer 0",
                                     "SetDrawColour 0",
                                 }));
    EXPECT_TRUE(popup.IsShown());
    const std::size_t second = screen->calls.size();
    popup.Hide();
    EXPECT_EQ(CallsSince(second), (std::vector<std::string>{"HideLayer 1"}));
}

TEST_F(PopupTest, ThePopupCountFollowsCountedShowingsOnce)
{
    BoxPopup counted(screen.get());
    BoxPopup uncounted(screen.get());
    const int before = Manager().GetPopupCount();
    counted.Show(PanelRect{2, 7, 124, 54}, false);
    counted.Show(PanelRect{2, 7, 124, 54}, false);
    EXPECT_EQ(Manager().GetPopupCount(), before + 1) << "showing again redraws without counting twice";
    EXPECT_EQ(Count("ShowLayer"), 1);
    // The two showings and this redraw make the three drawings expected next.
    counted.RedrawPopup();
    EXPECT_EQ(counted.contents, 3);
    EXPECT_EQ(Manager().GetPopupCount(), before + 1);
    // Passing true as the second argument keeps this showing out of the popup count.
    uncounted.Show(PanelRect{8, 18, 112, 28}, true);
    EXPECT_EQ(Manager().GetPopupCount(), before + 1);
    counted.Hide();
    EXPECT_EQ(Manager().GetPopupCount(), before) << "Show, Show, Hide: back where it was";
    counted.Hide();
    uncounted.Hide();
    EXPECT_EQ(Manager().GetPopupCount(), before) << "hiding a hidden popup changes nothing";
}

TEST_F(PopupTest, NothingChangesWhileTheScreenIsSuspended)
{
    BoxPopup popup(screen.get());
    popup.Show(PanelRect{2, 7, 124, 54}, false);
    screen->SetSuspended();
    const std::size_t first = screen->calls.size();
    // While the screen is suspended no HideLayer can go out, so the popup has to keep both its
    // shown state and its place in the count; the layer is still up.
    popup.Hide();
    EXPECT_TRUE(popup.IsShown()) << "the popup stays counted as shown";
    EXPECT_EQ(Manager().GetPopupCount(), 1);
    BoxPopup other(screen.get());
    other.Show(PanelRect{2, 7, 124, 54}, false);
    EXPECT_FALSE(other.IsShown());
    EXPECT_EQ(CallsSince(first).size(), 0u);
}

TEST_F(PopupTest, WhetherItIsShownIsAnsweredWhileAnotherThreadDrawsUnderTheScreenLock)
{
    BoxPopup popup(screen.get());
    popup.Show(PanelRect{2, 7, 124, 54}, false);
    // Has to outlive the lock taken below. A future from std::async waits for its task when
    // destroyed, so if the assertion leaves the test early, the lock is released first and a
    // blocked task can still finish.
    std::future<bool> shown;
    {
        // This thread draws (holds the screen lock); another asks.
        std::lock_guard drawing(screen->GetScreenLock());
        shown = std::async(std::launch::async, [&popup] { return popup.IsShown(); });
        ASSERT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the question waited for the lock";
    }
    EXPECT_TRUE(shown.get());
    popup.Hide();
    {
        std::lock_guard drawing(screen->GetScreenLock());
        shown = std::async(std::launch::async, [&popup] { return popup.IsShown(); });
        ASSERT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    EXPECT_FALSE(shown.get());
}

TEST_F(PopupTest, AMessageIsOneLineInTheMessageRectangleAndSeveralLinesTenPixelsApart)
{
    TimedPopupMessage popup(screen.get());
    // The window 8 18 112 28 leaves 9 19 110 26 inside its frame. One line takes that area less a
    // pixel above and below, 9 20 110 24; two lines start at 20 and 30, each 10 high.
    popup.ShowMessage("Calibration OK", 6, 0, -1);
    EXPECT_TRUE(screen->HasCall("SetLayerWindow 8 18 112 28"));
    EXPECT_TRUE(screen->HasCall("DrawText 'Calibration OK' 9 20 110 24 a6 c1 i0 k0"));
    EXPECT_EQ(Manager().GetPopupCount(), 0) << "a message is never counted";
    popup.ShowTwoLines("Name must be at least", "one character long", 6, 0, -1);
    EXPECT_TRUE(screen->HasCall("DrawText 'Name must be at least' 9 20 110 10 a6 c1 i0 k0"));
    EXPECT_TRUE(screen->HasCall("DrawText 'one character long' 9 30 110 10 a6 c1 i0 k0"));
    popup.SetLines({"One", "Two", "Three"});
    popup.SetFont(1);
    popup.Show(PanelRect{2, 7, 124, 54}, false);
    EXPECT_TRUE(screen->HasCall("DrawText 'Three' 3 29 122 10 a6 c1 i0 k0")) << "from 2 below the frame's top, 10 apart";
    EXPECT_EQ(Count("ShowLayer"), 1) << "shown once, redrawn since";
}

TEST_F(PopupTest, TheTimedHideRunsOnThePanelsThreadAndARestartCountsAnew)
{
    TimedPopupMessage popup(screen.get());
    popup.ShowMessage("Saved", 6, 0, 1000);
    // 600 ms pass here and 999 more after the second message, 1599 in all, so the popup is still
    // up just because the second ShowMessage restarted its 1000 ms.
    Advance(600);
    EXPECT_TRUE(popup.IsShown());
    popup.ShowMessage("Saved again", 6, 0, 1000);  // the time starts anew
    Advance(999);
    EXPECT_TRUE(popup.IsShown());
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(1));
    EXPECT_TRUE(popup.IsShown()) << "the timer only raised the panel's signal";
    panel->GetThread().ServiceOnce();
    EXPECT_FALSE(popup.IsShown());
    EXPECT_EQ(Count("HideLayer 1"), 1);
    Advance(5000);
    EXPECT_EQ(Count("HideLayer 1"), 1) << "hidden once";
}

TEST_F(PopupTest, ATimeOutDoesNotHideALaterShowingNorAMessageKeptUp)
{
    TimedPopupMessage popup(screen.get());
    popup.ShowMessage("First", 6, 0, 100);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(100));  // fired, the hide not yet run
    // Falls between the timer's firing and the serviced hide. The pending hide must notice that
    // its own showing is over, or it would take down this message.
    popup.ShowMessage("Kept", 6, 0, -1);
    panel->GetThread().ServiceOnce();
    EXPECT_TRUE(popup.IsShown()) << "the time-out belonged to the first showing";
    Advance(60000);
    EXPECT_TRUE(popup.IsShown()) << "-1 stays until hidden";
    popup.Dismiss();
    EXPECT_FALSE(popup.IsShown());
    popup.ShowMessage("Again", 6, 0, 500);
    popup.HideNow();
    EXPECT_FALSE(popup.IsShown());
    Advance(1000);
    // One HideLayer comes from Dismiss and one from HideNow; the 500 ms time-out that passed
    // meanwhile adds none.
    EXPECT_EQ(Count("HideLayer 1"), 2);
}

TEST_F(PopupTest, ThePopupCallsOfTheFrontPanelShowTheLinesUncounted)
{
    TimedPopupMessage popup(screen.get());
    popup.ClearLines();
    popup.AddLine("Hello");
    popup.ShowLines(PanelRect{8, 18, 112, 28});
    popup.StartHideTimer(1500);
    EXPECT_TRUE(popup.IsShown());
    EXPECT_FALSE(popup.IsCounted());
    Advance(1500);
    EXPECT_FALSE(popup.IsShown());
}

} // namespace
} // namespace Quorvane
