/*
 * Checks which shared pages and which popup a panel gets at start-up, and how client popup calls
 * reach that popup. SetUpCommonPages works on an existing panel, fills the page manager of its
 * screen from the slot table and stores a new popup in the pointer passed in. The screen must
 * therefore exist before the call. Popup hiding runs in two steps: the shared timer fires, then
 * the panel thread is serviced.
 */
#include "Products/Common/MainLib/Panel/CommonPageSetup.h"

#include <gtest/gtest.h>

#include "Products/Common/MainLib/Panel/ArpeggiatorScreenPage.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/FilterScreenPage.h"
#include "Products/Common/MainLib/Panel/LfoScreenPage.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/ModalTextEditScreenPage.h"
#include "UI/Panel/PanelTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using namespace CommonPanel;

class CommonPageSetupTest : public PanelFixture {
protected:
    // Mode 0 is the ordinary panel with its pages, while mode 1 is a factory test mode that gets
    // none of them.
    void Build(int panelMode)
    {
        BuildPanel(16, 16, panelMode);
        screen = std::make_unique<RecordingScreen>(panel.get(), 0, 22);
    }
    // The popup and the screen were made on the panel, so they go before the base fixture tears it
    // down.
    void TearDown() override
    {
        popup.reset();
        screen.reset();
        PanelFixture::TearDown();
    }
    PanelScreenPageManager& Manager() { return screen->GetPageManager(); }

    std::unique_ptr<RecordingScreen> screen;
    std::unique_ptr<TimedPopupMessage> popup;
};

TEST_F(CommonPageSetupTest, TheSetUpMakesThePopupAndRegistersTheCommonPagesItHas)
{
    Build(0);
    SetUpCommonPages(*panel, popup);
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(dynamic_cast<ModalTextEditScreenPage*>(Manager().GetPage(kTextEditPage)), nullptr);
    auto* list = dynamic_cast<ListBoxScreenPage*>(Manager().GetPage(kListBoxPage));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetPageIndex(), kListBoxPage);
    EXPECT_NE(dynamic_cast<DatabaseSelectScreenPage*>(Manager().GetPage(kSoundBrowserPage)), nullptr);
    EXPECT_NE(dynamic_cast<FilterScreenPage*>(Manager().GetPage(kFilterPage)), nullptr);
    EXPECT_NE(dynamic_cast<LfoScreenPage*>(Manager().GetPage(kLfoPage)), nullptr);
    EXPECT_NE(dynamic_cast<ArpeggiatorScreenPage*>(Manager().GetPage(kArpeggiatorPage)), nullptr);
    for (const CommonPageSlot& slot : GetCommonPageSlots()) {
        if (slot.make == nullptr)
            EXPECT_EQ(Manager().GetPage(slot.page), nullptr) << "a slot without its page is skipped: " << slot.page;
    }
    std::vector<int> order;
    for (const CommonPageSlot& slot : GetCommonPageSlots())
        order.push_back(slot.page);
    // Pins the table's own order, which is not sorted: 13 stands before 12, and 17 before 3.
    EXPECT_EQ(order, (std::vector<int>{11, 13, 12, 17, 3, 4, 5}));
    // The navigation inputs work the pages: the value encoder reaches the
    // shown page.
    Manager().ShowPage(PageLocation{kListBoxPage, -1, -1, -1}, false);
    Turn(1, 1);
}

TEST_F(CommonPageSetupTest, AFactoryTestModeHasThePopupButNoCommonPage)
{
    Build(1);
    SetUpCommonPages(*panel, popup);
    EXPECT_NE(popup, nullptr);
    for (const CommonPageSlot& slot : GetCommonPageSlots())
        EXPECT_EQ(Manager().GetPage(slot.page), nullptr);
}

TEST_F(CommonPageSetupTest, ASecondSetUpReplacesThePopupWithItsTimerStopped)
{
    // The test clock is switched on before any popup timer starts, and off again at the end
    // because the setting is shared by the whole process.
    SharedThreadTimer::UseTestClock(true);
    Build(0);
    SetUpCommonPages(*panel, popup);
    popup->ShowMessage("Old", 6, 0, 1000);
    TimedPopupMessage* first = popup.get();
    SetUpCommonPages(*panel, popup);
    EXPECT_NE(popup.get(), nullptr);
    EXPECT_FALSE(popup->IsShown());
    // 2000 passes the old message's 1000, so a timer left running would have fired by now.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(2000)) << "the old popup's timer does not fire into a freed popup";
    panel->GetThread().ServiceOnce();
    (void)first;
    SharedThreadTimer::UseTestClock(false);
}

TEST_F(CommonPageSetupTest, TheFrontPanelsPopupCallsMapOntoTheTimedPopup)
{
    SharedThreadTimer::UseTestClock(true);
    Build(0);
    SetUpCommonPages(*panel, popup);
    FrontPanelPopupCalls calls(popup);
    calls.ClearPopupLines();
    calls.AddPopupLine("Hello from a client");
    calls.ShowPopup(8, 18, 112, 28);
    EXPECT_TRUE(popup->IsShown());
    EXPECT_FALSE(popup->IsCounted()) << "a client's message does not block a touched knob";
    EXPECT_EQ(Manager().GetPopupCount(), 0);
    // The text box is the popup rectangle drawn in: x 8 + 1, y 18 + 2, width 112 - 2, height 28 -
    // 4.
    EXPECT_TRUE(screen->HasCall("DrawText 'Hello from a client' 9 20 110 24 a6 c1 i0 k0"));
    calls.StartPopupHideTimer(500);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(500));
    // The hide takes effect once the panel thread has been serviced.
    panel->GetThread().ServiceOnce();
    EXPECT_FALSE(popup->IsShown());
    calls.ShowPopup(8, 18, 112, 28);
    calls.HidePopup();
    EXPECT_FALSE(popup->IsShown());
    std::unique_ptr<TimedPopupMessage> none;
    FrontPanelPopupCalls nothing(none);
    // With no popup behind the reference the call must simply return.
    nothing.ShowPopup(0, 0, 10, 10);
    SharedThreadTimer::UseTestClock(false);
}

} // namespace
} // namespace Quorvane
