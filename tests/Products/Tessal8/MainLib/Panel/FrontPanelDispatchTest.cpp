#include <gtest/gtest.h>

#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using namespace CommonPanel;

// Pages that take inputs first: Utility, Write, Randomize, text edit, the
// lane page, Mod, and the Perform page as the shown page.
class FrontPanelDispatchTest : public Tessal8PanelRig {
protected:
    void SetUp() override
    {
        Tessal8PanelRig::SetUp();
        BuildPanel({kUtilityPage, kWritePage, kRandomizePage, kTextEditPage, kSequencerLanePage, kModPage, kPerformPage,
                    kFactoryTestPage});
        Start();
        log.clear();
    }
    // The pages an input was offered to, in order.
    std::vector<std::string> Offered(const std::string& operation)
    {
        std::vector<std::string> pages;
        for (const std::string& entry : log) {
            // An entry such as "20 HandleSwitch 10 down" is split at its first space into the page
            // and the rest. The rest only has to begin with the operation, so the trailing "down"
            // need not be given.
            const std::size_t space = entry.find(' ');
            if (entry.compare(space + 1, operation.size(), operation) == 0)
                pages.push_back(entry.substr(0, space));
        }
        // The whole log goes, including entries of other operations, so ask for everything wanted
        // from one input in a single call.
        log.clear();
        return pages;
    }
};

TEST_F(FrontPanelDispatchTest, SwitchesGoToThePagesInTheirOrderUntilOneTakesThem)
{
    // "Random" (10): no page takes it.
    Press(10);
    // Utility, Randomize, Mod, the shown Perform page and Write are asked in turn. The text edit
    // and lane pages are missing from the list because neither is shown.
    EXPECT_EQ(Offered("HandleSwitch 10"), (std::vector<std::string>{"0", "2", "20", "10", "1"}));
    struct Case {
        int takingPage;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {kUtilityPage, {"0"}},
        {kRandomizePage, {"0", "2"}},
        {kModPage, {"0", "2", "20"}},
        {kPerformPage, {"0", "2", "20", "10"}},
        {kWritePage, {"0", "2", "20", "10", "1"}},
    };
    for (const Case& c : cases) {
        // The list must end at the page that takes the switch. The field is cleared after each
        // case, or an earlier taker would cut the next one short.
        stand[c.takingPage]->takenSwitches = {10};
        Press(10);
        EXPECT_EQ(Offered("HandleSwitch 10"), c.offered) << c.takingPage;
        stand[c.takingPage]->takenSwitches.clear();
    }
    // A taken switch clears the pending Enter click.
    stand[kUtilityPage]->takenSwitches = {10};
    // Switch 9 is Enter. Its press leaves a click pending, which the press of 10 cancels because
    // the Utility page takes it.
    Press(9);
    EXPECT_TRUE(panel->IsEnterClickPending());
    Press(10);
    EXPECT_FALSE(panel->IsEnterClickPending());
}

TEST_F(FrontPanelDispatchTest, TheTextEditPageComesFirstWhileShownAndAModalLanePageSwallowsAllButEnter)
{
    panel->ShowPage(kTextEditPage, 0, -1);
    log.clear();
    Press(10);
    // Page 3 appears twice: once ahead of all others, and again in the place of the shown page,
    // where Perform stood before.
    EXPECT_EQ(Offered("HandleSwitch 10"), (std::vector<std::string>{"3", "0", "2", "20", "3", "1"}));

    panel->ShowPage(kSequencerLanePage, 0, -1);
    stand[kSequencerLanePage]->modal = true;
    log.clear();
    Press(10);
    // The offering stops after Utility although no page took the switch. Enter still runs the full
    // order below, with the lane page, 19, as the shown page.
    EXPECT_EQ(Offered("HandleSwitch 10"), (std::vector<std::string>{"0"}));
    Press(9);
    EXPECT_EQ(Offered("HandleSwitch 9"), (std::vector<std::string>{"0", "2", "20", "19", "1"}));
}

TEST_F(FrontPanelDispatchTest, KnobsEncodersAndTheJoystickGoToTheirPages)
{
    Move(20, 0.3f);
    EXPECT_EQ(Offered("HandleAnalog 20"), (std::vector<std::string>{"0", "2", "20", "10"}));
    stand[kRandomizePage]->takesAnalog = true;
    Move(20, 0.4f);
    EXPECT_EQ(Offered("HandleAnalog 20"), (std::vector<std::string>{"0", "2"}));
    stand[kRandomizePage]->takesAnalog = false;

    // The value encoder: the Utility page only while it takes encoders, the
    // Mod page swallows it while a popup or edit mode is open.
    Turn(1, 1);
    EXPECT_EQ(Offered("HandleRotaryEncoder 1"), (std::vector<std::string>{"10"}));
    // Two fields are needed: the first gets the Utility page asked at all, the second makes it
    // take the turn so that the Perform page isn't reached.
    stand[kUtilityPage]->utilityTakesEncoder = true;
    stand[kUtilityPage]->takesEncoder = true;
    Turn(1, 1);
    EXPECT_EQ(Offered("HandleRotaryEncoder 1"), (std::vector<std::string>{"0"}));
    // takesEncoder stays set on the Utility page, yet the next turn must not be offered to it.
    stand[kUtilityPage]->utilityTakesEncoder = false;
    stand[kModPage]->editModeOpen = true;
    Turn(1, 1);
    EXPECT_EQ(Offered("HandleRotaryEncoder 1"), (std::vector<std::string>{"20"}));
    stand[kModPage]->editModeOpen = false;

    panel->HandleXYInput(Input(91), XYPosition{});
    EXPECT_EQ(Offered("HandleXY 91"), (std::vector<std::string>{"10"}));
}

TEST_F(FrontPanelDispatchTest, EnterClickedGoesToTheModPageFirstThenTheShownPage)
{
    Tap(9);
    EXPECT_EQ(Offered("HandleEnter"), (std::vector<std::string>{"20", "10"}));
    stand[kModPage]->takesEnter = true;
    Tap(9);
    EXPECT_EQ(Offered("HandleEnter"), (std::vector<std::string>{"20"}));
}

TEST_F(FrontPanelDispatchTest, WithoutAPerformanceInputsAreSwallowedButTheVolume)
{
    DropCurrent();
    log.clear();
    Press(10);
    // A knob other than the volume must leave no trace in the log, while knob 0 further down still
    // reaches a page.
    Move(20, 0.2f);
    Turn(1, 2);
    EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
    Move(0, 0.5f);
    EXPECT_FALSE(Offered("HandleAnalog 0").empty());
    // The modifiers keep their state meanwhile.
    Press(8);
    EXPECT_TRUE(panel->IsShifted());
}

TEST_F(FrontPanelDispatchTest, ShiftAndPerformOpensTheBrowserForThePerformance)
{
    // Switch 8 is pressed and not released, so shift is still held when 2 goes down.
    Press(8);
    Press(2);
    EXPECT_EQ(Offered("OpenPerformanceBrowser"), (std::vector<std::string>{"10"}));
}

TEST_F(FrontPanelDispatchTest, TheModStateCountsWhatPagesConsumedWhileItIsHeld)
{
    Press(4);
    EXPECT_TRUE(panel->IsModHeld());
    EXPECT_TRUE(panel->IsModPressedAlone());
    // Clearing the "alone" state is what counts as consuming, so the count goes to 1. The next
    // press of the switch starts again from 0.
    panel->ClearModPressedAlone();
    EXPECT_FALSE(panel->IsModPressedAlone());
    EXPECT_EQ(panel->GetModConsumedCount(), 1);
    Release(4);
    EXPECT_FALSE(panel->IsModHeld());
    Press(4);
    EXPECT_TRUE(panel->IsModPressedAlone());
    EXPECT_EQ(panel->GetModConsumedCount(), 0);
}

// A factory test mode: the factory test page alone, then the panel's
// default.
class FactoryTestDispatchTest : public Tessal8PanelRig {};

TEST_F(FactoryTestDispatchTest, OnlyTheFactoryTestPageSeesInputs)
{
    // The second argument is the factory test mode. The Perform page is built as well, to show
    // that it is neither opened nor offered anything.
    BuildPanel({kUtilityPage, kPerformPage, kFactoryTestPage}, 2);
    Start();
    EXPECT_EQ(panel->GetCurrentPageIndex(), kFactoryTestPage);
    log.clear();
    Press(10);
    Move(20, 0.5f);
    Turn(1, 1);
    const std::vector<std::string> seen = Logged();
    // Three inputs must give exactly three entries, which rules out a second page seeing one. The
    // assert also guards the indexing below.
    ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[0], "8 HandleSwitch 10 down");
    EXPECT_EQ(seen[1], "8 HandleAnalog 20");
    EXPECT_EQ(seen[2], "8 HandleRotaryEncoder 1");
    // System exclusive in modes 2 and 3.
    log.clear();
    // A complete system exclusive message, from the start byte 0xF0 to the end byte 0xF7.
    const std::uint8_t bytes[] = {0xF0, 0x42, 0x30, 0xF7};
    panel->HandleRouterSysEx(MidiMessage(bytes, sizeof bytes));
    EXPECT_EQ(Logged(), (std::vector<std::string>{"8 HandleSysExMessage"}));
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
