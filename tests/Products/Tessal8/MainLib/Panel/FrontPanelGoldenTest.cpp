// The tessaloom's panel hardware on the emulated controllers: the panel link,
// the message processor and the panel's thread run; a panel script drives it
// by the product's names. The pictures are checked with pngcheck and with
// their goldens (tests/data/Goldens/FrontPanel; `make goldens` writes them).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <filesystem>

#include "Bank/Loading/ProgressItem.h"
#include "Engine/AftertouchCurves.h"
#include "Engine/Context/EditTransactionThread.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"
#include "System/SharedThreadTimer.h"
#include "TestSupport/GoldenScreen.h"
#include "TestSupport/ToolRun.h"
#include "platform/KeyScannerInput.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/PanelScriptRunner.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using PanelTesting::MidiCollector;

class FrontPanelGoldenTest : public Tessal8PanelRig {
protected:
    void SetUp() override
    {
        Tessal8PanelRig::SetUp();
        serverRoot.AddChildObject(&progress);
        mScreens = std::filesystem::path(mRoot) / "screens";
        std::filesystem::create_directories(mScreens);
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            hardware = std::make_unique<Tessal8Panel::Tessal8PanelHardware>(0, &controllers, rootObject.get());
        }
        ASSERT_TRUE(hardware->HasHardware());
        hardware->SetServer(&server);
        hardware->SetSystemPreferences(preferences.get());
        hardware->SetUndoableEdits(false);
        hardware->AddListener(&midi);
        MakeCurrent();
        // The sub-rate tasks the panel posts (its edits, the marker a `sync`
        // waits for) run on the edit thread, as in the program.
        editThread.Start();
        BeforeStart();
        hardware->Start();
        TovikPi::PanelScriptRunner::Options options;
        options.screenFolder = mScreens.string();
        runner = std::make_unique<TovikPi::PanelScriptRunner>(controllers, hardware->GetScriptHost(), options);
    }
    void TearDown() override
    {
        runner.reset();
        if (hardware) {
            hardware->RemoveListener(&midi);
            hardware->Stop();
            hardware.reset();
        }
        editThread.Stop(5000);
        item.reset();
        const int index = serverRoot.GetChildIndex(&progress);
        if (index >= 0)
            serverRoot.RemoveChildObjects(index, 1, false);
        Tessal8PanelRig::TearDown();
    }
    // Runs the script; the failure names its line.
    ::testing::AssertionResult Run(const std::string& script)
    {
        const TovikPi::PanelScriptRunner::ScriptResult result = runner->Run(script);
        if (result.ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << result.error;
    }
    // What a fixture sets up before the panel starts (its clock).
    virtual void BeforeStart() {}
    // The emulated display's screen once the panel has settled.
    TovikPi::EmulatedDisplay::Pixels Screen()
    {
        EXPECT_TRUE(Run("sync"));
        return controllers.GetPanel(TovikPi::McuProtocol::kDisplayMcu).GetScreen();
    }
    std::string Answer(const std::string& line)
    {
        const auto result = runner->RunLine(line, 1);
        return result.ok ? result.output : result.error;
    }
    ::testing::AssertionResult Picture(const std::string& name)
    {
        if (!Run("sync\nsave " + name))
            return ::testing::AssertionFailure() << "cannot save " << name;
        const std::string png = (mScreens / (name + ".png")).string();
        const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", png});
        if (check.status != 0)
            return ::testing::AssertionFailure() << check.Transcript();
        return TestSupport::ScreenMatchesGolden(controllers.GetPanel(TovikPi::McuProtocol::kDisplayMcu).GetScreen(),
                                                "FrontPanel/" + name);
    }

    TovikPi::EmulatedMicroControllers controllers;
    EditTransactionThread editThread{context};
    std::unique_ptr<Tessal8Panel::Tessal8PanelHardware> hardware;
    std::unique_ptr<TovikPi::PanelScriptRunner> runner;
    std::filesystem::path mScreens;
    ServerObject progress{"Progress"};
    std::unique_ptr<ProgressItem> item;
    MidiCollector midi;
};

TEST_F(FrontPanelGoldenTest, AScriptDrivesThePanelByTheProductsNames)
{
    EXPECT_TRUE(Run("sync\nexpect-led \"Layer A\" 127\nexpect-led \"Layer B\" off"));
    EXPECT_TRUE(Run("press \"Layer B\"\nrelease \"Layer B\"\nsync\nexpect-led \"Layer B\" 127\nexpect-led \"Layer A\" off"));
    EXPECT_EQ(hardware->GetSelectedLayer(), 1);
    // A Shift name holds Shift around its switch: Shift + Layer C turns
    // layer C off.
    Object* enableC = At(Track(2), "Enable");
    ASSERT_EQ(enableC->GetValue().GetAsInt(), 1);
    EXPECT_TRUE(Run("press \"Enable Layer C\"\nrelease \"Enable Layer C\"\nsync"));
    EXPECT_EQ(enableC->GetValue().GetAsInt(), 0);
    EXPECT_TRUE(Run("expect-led \"Layer C On\" off\nexpect-led Shift off"));
    EXPECT_EQ(hardware->GetSelectedLayer(), 1);
    // A Shift name's Shift is a modifier, neither finishing nor starting a
    // double press: a double press of Shift latches it, the next release
    // drops it, and a Shift name after a lone tap of Shift does not latch.
    EXPECT_TRUE(Run("double-press Shift\nsync\nexpect-led Shift 127"));
    EXPECT_TRUE(hardware->IsShiftLatched());
    EXPECT_TRUE(Run("press Shift\nrelease Shift\nsync\nexpect-led Shift off"));
    EXPECT_FALSE(hardware->IsShiftLatched());
    EXPECT_TRUE(Run("press \"Enable Layer C\"\nrelease \"Enable Layer C\"\nsync\nexpect-led Shift off"));
    EXPECT_FALSE(hardware->IsShiftLatched());
    EXPECT_EQ(enableC->GetValue().GetAsInt(), 1);
    // A knob by its name, in "Jump": one move sets the value.
    hardware->SetKnobMode(1);
    Object* level = At(Track(1), "Program|Patches|0|Object|Voice|Amp|Level");
    EXPECT_TRUE(Run("set \"Amp Level\" 0.0\nsync"));
    EXPECT_EQ(level->GetValue().GetAsInt(), 0);
    // The joystick's Y axis as its control change.
    midi.Clear();
    EXPECT_TRUE(Run("set \"Joystick Y\" 1.0\nsync"));
    ASSERT_TRUE(midi.WaitForCount(1));
    EXPECT_EQ(PanelTesting::Bytes(midi.Messages().back()), (std::vector<int>{0xB0, 17, 127}));
    // Unknown names are refused with the name.
    EXPECT_NE(Answer("press \"No Such Switch\"").find("No Such Switch"), std::string::npos);
}

// A page button that comes within the page manager's debounce after a page
// change opens its page when the debounce ends: `sync` waits for that, and
// for the drawing of the page, so the screen read right after it shows the
// page.
TEST_F(FrontPanelGoldenTest, SyncWaitsForAPageChangeThatTheDebounceDeferred)
{
    const TovikPi::EmulatedDisplay::Pixels home = Screen();
    EXPECT_TRUE(Run("set \"Filter Cutoff\" 0.3\nsync"));
    const TovikPi::EmulatedDisplay::Pixels filter = Screen();
    ASSERT_NE(filter, home) << "the knob opened its page";
    EXPECT_TRUE(Run("press Perform\nrelease Perform\nsync"));
    EXPECT_EQ(Screen(), home);
    // The knob again at once, then the button: the last request wins.
    EXPECT_TRUE(Run("set \"Filter Cutoff\" 0.6\npress Perform\nrelease Perform\nsync"));
    EXPECT_EQ(Screen(), home);
}

// The panel and the timers on the test clock: the deferred change waits for
// the clock, and `advance-clock` then `sync` show it.
class FrontPanelOnTheTestClockTest : public FrontPanelGoldenTest {
protected:
    void SetUp() override
    {
        SharedThreadTimer::UseTestClock(true);
        FrontPanelGoldenTest::SetUp();
    }
    void TearDown() override
    {
        FrontPanelGoldenTest::TearDown();
        SharedThreadTimer::UseTestClock(false);
    }
    void BeforeStart() override { hardware->SetClock([] { return SharedThreadTimer::NowMs(); }); }
};

TEST_F(FrontPanelOnTheTestClockTest, ADeferredPageChangeWaitsForTheClockAndSyncShowsItAfterwards)
{
    EXPECT_TRUE(Run("advance-clock 1000"));
    const TovikPi::EmulatedDisplay::Pixels home = Screen();
    EXPECT_TRUE(Run("set \"Filter Cutoff\" 0.3"));
    const TovikPi::EmulatedDisplay::Pixels filter = Screen();
    ASSERT_NE(filter, home) << "the knob opened its page at once";
    EXPECT_TRUE(Run("press Perform\nrelease Perform"));
    EXPECT_EQ(Screen(), filter) << "the button within the debounce waits for the clock";
    EXPECT_TRUE(Run("advance-clock 199"));
    EXPECT_EQ(Screen(), filter);
    EXPECT_TRUE(Run("advance-clock 1"));
    EXPECT_EQ(Screen(), home);
}

TEST_F(FrontPanelGoldenTest, TheLoadingDisplayAtSeveralPercentages)
{
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        item = std::make_unique<ProgressItem>("Loading Sound Data", 100);
        progress.AddChildObject(item.get());
    }
    for (const int percent : {0, 40, 100}) {
        item->SetProgress(percent);
        EXPECT_TRUE(Picture("loading-" + std::to_string(percent)));
    }
    // Inputs are ignored while it shows.
    EXPECT_TRUE(Run("press \"Layer D\"\nrelease \"Layer D\"\nsync"));
    EXPECT_EQ(hardware->GetSelectedLayer(), 0);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        progress.RemoveChildObjects(0, 1, false);
        item.reset();
    }
    EXPECT_TRUE(Run("sync\npress \"Layer D\"\nrelease \"Layer D\"\nsync"));
    EXPECT_EQ(hardware->GetSelectedLayer(), 3);
}

TEST_F(FrontPanelGoldenTest, TheShutdownScreenReachesTheControllers)
{
    hardware->SetSleepFunction([](int) {});
    hardware->Stop();
    hardware->ShowShutdownScreen(true);
    ASSERT_TRUE(hardware->GetDelegate().GetProcessor().Flush(5000));
    EXPECT_TRUE(Picture("shutdown"));
    EXPECT_EQ(Answer("led \"Step 1\"").rfind("blink", 0), std::string::npos);
    EXPECT_NE(Answer("led \"Step 1\"").find("blink"), std::string::npos);
    for (int step = 2; step <= 16; ++step)
        EXPECT_TRUE(Run("expect-led \"Step " + std::to_string(step) + "\" off")) << step;
    EXPECT_TRUE(Run("expect-led Perform off"));
}

TEST_F(FrontPanelGoldenTest, TheSystemMessageDarkensEveryLedAndStays)
{
    hardware->ShowMessage("Restarting...");
    ASSERT_TRUE(hardware->GetDelegate().GetProcessor().Flush(5000));
    EXPECT_TRUE(Picture("restarting"));
    EXPECT_TRUE(Run("expect-led \"Layer A\" off\nexpect-led Perform off"));
}

TEST_F(FrontPanelGoldenTest, KeyScannerAftertouchReachesThePanelsDeviceThroughItsCurve)
{
    // The engine's curves with the linear one chosen.
    hardware->GetTessal8Controllers().SetHasAftertouch([] { return true; });
    TovikPi::KeyScannerLink link(controllers.GetUart());
    zarnPiBoard::Listener* previous = zarnPiBoard::messaging::SetListener(nullptr);
    TovikPi::KeyScannerInput keyboard([] { return 0; }, [this](float pressure) { hardware->PostAftertouch(pressure); });
    ASSERT_TRUE(link.Open());
    keyboard.Install();
    midi.Clear();
    EXPECT_TRUE(Run("aftertouch 127\nsync"));
    ASSERT_TRUE(midi.WaitForCount(1));
    EXPECT_EQ(PanelTesting::Bytes(midi.Messages().back())[0], 0xD0);
    EXPECT_EQ(PanelTesting::Bytes(midi.Messages().back())[1], 127);
    EXPECT_TRUE(Run("aftertouch 0\nsync"));
    ASSERT_TRUE(midi.WaitForCount(2));
    EXPECT_EQ(PanelTesting::Bytes(midi.Messages().back()), (std::vector<int>{0xD0, 0}));
    keyboard.Remove();
    link.Close();
    zarnPiBoard::messaging::SetListener(previous);
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
