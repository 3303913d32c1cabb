/*
 * Checks the loading display and the shutdown screen through the drawing calls, LED commands and
 * sleeps that the rig records. For the loading tests the fixture hangs a progress node below the
 * server root, adds or removes one item there, and has Service let the panel react. Drawn hands
 * over the recorded calls and empties them, so each check sees only what was drawn since the last
 * one. The shutdown tests stop the panel first and then compare the whole sequence of fades and
 * pauses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "Bank/Loading/ProgressItem.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using namespace CommonPanel;

class FrontPanelDisplaysTest : public Tessal8PanelRig {
protected:
    void SetUp() override
    {
        Tessal8PanelRig::SetUp();
        // The node is in place before a test builds its panel, so the panel can find it during
        // set-up.
        serverRoot.AddChildObject(&progress);
    }
    void TearDown() override
    {
        item.reset();
        // The node is a member of the fixture, so it must leave the root before it is destroyed.
        // The index is negative if it is no longer a child.
        const int index = serverRoot.GetChildIndex(&progress);
        if (index >= 0)
            serverRoot.RemoveChildObjects(index, 1, false);
        Tessal8PanelRig::TearDown();
    }
    void AddItem()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // The total is 1000, so a progress of 250 is a quarter of the bar.
        item = std::make_unique<ProgressItem>("Loading Sound Data", 1000);
        progress.AddChildObject(item.get());
    }
    void Progress(std::int64_t done)
    {
        item->SetProgress(done);
        Service();
    }
    void RemoveItem()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // The item leaves the tree before it is freed, so the tree doesn't point to a deleted
        // object. The fixture owns it throughout.
        progress.RemoveChildObjects(0, 1, false);
        item.reset();
    }
    std::vector<std::string> Drawn()
    {
        std::vector<std::string> calls = screen->calls;
        screen->calls.clear();
        return calls;
    }

    ServerObject progress{"Progress"};
    std::unique_ptr<ProgressItem> item;
};

TEST_F(FrontPanelDisplaysTest, TheLoadingDisplayShowsTheBarAndHoldsTheInputsUntilTheItemGoes)
{
    BuildPanel({kPerformPage});
    Start();
    // Throws away what starting the panel drew, so that the next call returns the loading display
    // alone.
    Drawn();
    AddItem();
    Service();
    const std::vector<std::string> opened = Drawn();
    const std::vector<std::string> display = {
        "SetDrawLayer 1",      "SetLayerWindow 4 6 120 54", "ShowLayer 1",
        "ClearScreen",         "SetDrawColour 1",           "SetFont 0",
        "FillRect 4 6 120 54 0", "DrawText 'Loading Sound Data' 5 15 118 13 a6 c1 i0 k0",
        "SetDrawLayer 1",      "FillRect 13 30 102 12 1",   "ClearRect 14 31 100 10",
    };
    EXPECT_EQ(opened, display);

    // p of the 100 inner pixels filled.
    struct Case {
        std::int64_t done;
        std::vector<std::string> drawn;
    };
    // The bar is drawn full and the rest cleared, with the inner part starting at x 14. 250 gives
    // p = 25, so 75 pixels are cleared from 39. 999 rounds down to 99 and leaves one pixel at 113.
    // 1000 leaves nothing to clear.
    const Case cases[] = {
        {250, {"SetDrawLayer 1", "FillRect 13 30 102 12 1", "ClearRect 39 31 75 10"}},
        {999, {"SetDrawLayer 1", "FillRect 13 30 102 12 1", "ClearRect 113 31 1 10"}},
        {1000, {"SetDrawLayer 1", "FillRect 13 30 102 12 1"}},
    };
    for (const Case& c : cases) {
        Progress(c.done);
        EXPECT_EQ(Drawn(), c.drawn) << c.done;
    }

    // Inputs are ignored while it shows.
    Tap(57);
    EXPECT_EQ(panel->GetSelectedLayer(), 0);
    RemoveItem();
    Service();
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"HideLayer 1", "SetDrawLayer 0"}));
    Tap(57);
    EXPECT_EQ(panel->GetSelectedLayer(), 2);
}

TEST_F(FrontPanelDisplaysTest, AnItemThereBeforeTheSetUpIsTakenUp)
{
    AddItem();
    // Progress is made before the panel exists, so no change arrives later to tell it. At 500 the
    // clearing must start at 14 + 50 = 64.
    item->SetProgress(500);
    BuildPanel({kPerformPage});
    Start();
    Service();
    const std::vector<std::string> drawn = Drawn();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "ClearRect 64 31 50 10"), drawn.end());
    EXPECT_TRUE(panel->AreInputsBlocked());
    RemoveItem();
    Service();
    EXPECT_FALSE(panel->AreInputsBlocked());
}

TEST_F(FrontPanelDisplaysTest, TheEndOfLoadingLeavesTheOtherBlockingReasons)
{
    BuildPanel({kPerformPage});
    Start();
    AddItem();
    Service();
    // A second reason for blocking is added while loading blocks too. Removing the item may lift
    // only its own, so the inputs stay blocked until this one is withdrawn.
    panel->SetActivityPrevented(true);
    RemoveItem();
    Service();
    EXPECT_TRUE(panel->AreInputsBlocked());
    Tap(57);
    EXPECT_EQ(panel->GetSelectedLayer(), 0);
    panel->SetActivityPrevented(false);
    EXPECT_FALSE(panel->AreInputsBlocked());
}

TEST_F(FrontPanelDisplaysTest, TheShutdownScreenFadesTheStepLedsDownToTheFirstWhichBlinks)
{
    BuildPanel({kPerformPage});
    Start();
    panel->Stop();
    // Cleared after Stop, so the first command found on an LED below is the first one of the
    // shutdown screen.
    for (auto& led : leds)
        led->commands.clear();
    screen->calls.clear();
    panel->ShowShutdownScreen(false);

    EXPECT_EQ(Drawn(), (std::vector<std::string>{"SetDrawLayer 1", "SetLayerWindow 0 0 128 64", "ShowLayer 1",
                                                 "ClearScreen", "SetFont 0",
                                                 "DrawText 'Shutting down...' 0 0 128 64 a6 c1 i0 k0"}));
    EXPECT_TRUE(screen->IsSuspended());
    // First every LED: the steps white over 50 ms, the others dark over 100.
    for (int led = 0; led < 80; ++led) {
        ASSERT_FALSE(Led(led).commands.empty()) << led;
        const auto& first = Led(led).commands.front();
        // LEDs 28 to 43 are the sixteen steps.
        const bool step = led >= 28 && led <= 43;
        EXPECT_EQ(first.fade, step ? 50 : 100) << led;
        EXPECT_EQ(first.colour, step ? LedColour::On() : LedColour::Off()) << led;
    }
    // Then step 16 down to step 2, each fading over 1.5 times its pause.
    std::vector<int> pauses;
    // Fifteen LEDs are visited, from 43 for step 16 to 29 for step 2. Step 1, LED 28, is left out
    // because it blinks instead.
    for (int i = 0; i < 15; ++i) {
        const auto& commands = Led(43 - i).commands;
        ASSERT_EQ(commands.size(), 2u) << i;
        // The pause grows from 10 ms at i = 0 to 120 ms at i = 14.
        const int pause = static_cast<int>(std::floor(10.0 * std::pow(12.0, i / 14.0)));
        // The fade is rounded down from the unrounded pause: at i = 1 the pause is 11.94, stored
        // as 11, and the fade is 17, where 1.5 times 11 would give 16.
        EXPECT_EQ(commands[1].fade, static_cast<int>(std::floor(std::pow(12.0, i / 14.0) * 10.0 * 1.5))) << i;
        EXPECT_EQ(commands[1].colour, LedColour::Off());
        pauses.push_back(pause);
    }
    // The first sleep lasts as long as the 100 ms fade of the other LEDs, so they are dark before
    // the steps begin to go out.
    std::vector<int> expectedSleeps = {100};
    expectedSleeps.insert(expectedSleeps.end(), pauses.begin(), pauses.end());
    EXPECT_EQ(sleeps, expectedSleeps);
    EXPECT_EQ(pauses.front(), 10);
    EXPECT_EQ(pauses.back(), 120);
    // Step 1 blinks between 0.15 and 0.75 white, 1500 ms each.
    const auto& last = Led(28).commands.back();
    EXPECT_EQ(last.kind, "blink");
    EXPECT_EQ(last.time1, 1500);
    EXPECT_EQ(last.time2, 1500);
    EXPECT_FLOAT_EQ(last.colour.red, 0.15f);
    EXPECT_FLOAT_EQ(last.colour2.red, 0.75f);
}

TEST_F(FrontPanelDisplaysTest, TheQuickShutdownFadesInFifteenStepsOfTenMilliseconds)
{
    BuildPanel({kPerformPage});
    Start();
    panel->Stop();
    for (auto& led : leds)
        led->commands.clear();
    panel->ShowShutdownScreen(true);
    // One sleep for the opening fade plus one for each of the fifteen steps. The sum below leaves
    // out the first.
    EXPECT_EQ(sleeps.size(), 16u);
    EXPECT_EQ(std::accumulate(sleeps.begin() + 1, sleeps.end(), 0), 150);
    // The fade is again 1.5 times the pause, here 15 ms for 10 ms, and the same for every step.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(Led(43 - i).commands.back().fade, 15) << i;
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
