#pragma once

// The screen toolkit on the emulated display: a test panel on the emulated
// controllers whose pages are built from toolkit pieces by the test (a page
// group with fields at 0, the text editor at 3, the list page at 4), the
// timers on the test clock with the panel's clock following it, the
// "Edit Transaction" thread, and a script runner whose goldens are
// tests/data/Goldens/Toolkit. The panel offers switches to the shown page
// first and Enter clicks to it, as the front panel does.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Engine/Context/EditTransactionThread.h"
#include "TestSupport/GoldenScreen.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/Hardware/PanelHardwareDelegate.h"
#include "UI/Panel/Hardware/PanelHardwareScriptHost.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/ModalTextEditScreenPage.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelTestSupport.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/PanelScriptRunner.h"

namespace Quorvane::Testing::PanelTesting {

enum ToolkitInput : int {
    kToolkitValue = 1,
    kToolkitPerform = 2,
    kToolkitWrite = 5,
    kToolkitDecrement = 6,
    kToolkitIncrement = 7,
    kToolkitShift = 8,
    kToolkitEnter = 9,
    kToolkitInputCount = 12,
};

inline PanelHardwareDescription ToolkitHardwareDescription()
{
    using TovikPi::PanelInputEvent;
    using Wiring = TovikPi::PanelCommands::LedDescriptor;
    PanelHardwareDescription description;
    description.inputCount = kToolkitInputCount;
    description.inputMap = {
        {0, PanelInputEvent::kRotary, 1, kToolkitValue},
        {0, PanelInputEvent::kSwitch, 2, kToolkitPerform},
        {0, PanelInputEvent::kSwitch, 5, kToolkitWrite},
        {0, PanelInputEvent::kSwitch, 6, kToolkitDecrement},
        {0, PanelInputEvent::kSwitch, 7, kToolkitIncrement},
        {0, PanelInputEvent::kSwitch, 8, kToolkitShift},
        {0, PanelInputEvent::kSwitch, 9, kToolkitEnter},
    };
    description.leds = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, Wiring{Wiring::kSingleColour, 0, {4, 0, 0}, 127}};
    description.ledNames = {"", "", "", "", "Shift"};
    description.screenPageCounts = {22};
    return description;
}

// The test panel: its pages come from the test's `makePages`.
class ToolkitPanel final : public TestPanel {
public:
    using PageMaker = std::function<void(ToolkitPanel& panel, PanelObjectScreen& screen)>;

    explicit ToolkitPanel(PageMaker makePages) : mMakePages(std::move(makePages)) {}
    ~ToolkitPanel() override { mDelegate.reset(); }

    void Attach(std::unique_ptr<PanelHardwareDelegate> delegate) { mDelegate = std::move(delegate); }
    PanelHardwareDelegate& Delegate() { return *mDelegate; }
    PanelScreenPageManager& Manager() { return GetScreen(0)->GetPageManager(); }

    void CreatePages() override
    {
        PanelObjectScreen* screen = GetScreen(0);
        Manager().SetNavigationInputs(kToolkitValue, kToolkitDecrement, kToolkitIncrement);
        Manager().SetPage(CommonPanel::ModalTextEditScreenPage::kPageIndex, new CommonPanel::ModalTextEditScreenPage(this, screen));
        Manager().SetPage(CommonPanel::ListBoxScreenPage::kPageIndex, new CommonPanel::ListBoxScreenPage(this, screen));
        if (mMakePages)
            mMakePages(*this, *screen);
    }
    void Setup() override
    {
        SetInputName(kToolkitValue, "Value");
        SetInputName(kToolkitPerform, "Perform");
        SetInputName(kToolkitWrite, "Write");
        SetInputName(kToolkitDecrement, "Decrement");
        SetInputName(kToolkitIncrement, "Increment");
        SetInputName(kToolkitShift, "Shift");
        SetInputName(kToolkitEnter, "Enter");
        if (onSetup)
            onSetup(*this);
    }
    // The shown page first, as the front panel routes switches; Shift and
    // Enter keep the panel's own handling too.
    void HandleSwitch(PanelObjectInput* input, bool pressed) override
    {
        const bool taken = Manager().ForwardSwitch(input, pressed);
        if (taken && !input->IsShiftInput() && !input->IsEnterInput())
            return;
        if (taken && input->IsEnterInput())
            return;
        TestPanel::HandleSwitch(input, pressed);
    }
    bool EnterClicked() override { return Manager().ForwardEnter(); }
    // A program change the router handed over: recorded, then the test's
    // favourites (the front panel's business) on the panel's thread.
    void HandleFavoriteSelection(bool bankPending, int bankMsb, int bankLsb, int program) override
    {
        TestPanel::HandleFavoriteSelection(bankPending, bankMsb, bankLsb, program);
        if (onFavorite)
            onFavorite(program);
    }
    void UnbindAll() override
    {
        TestPanel::UnbindAll();
        if (onUnbind)
            onUnbind();
    }

    std::function<void(ToolkitPanel&)> onSetup;
    std::function<void()> onUnbind;
    std::function<void(int program)> onFavorite;

private:
    PageMaker mMakePages;
    std::unique_ptr<PanelHardwareDelegate> mDelegate;
};

// A name field that opens the text editor on its string object (as the
// write page's name field does).
class TextNameField final : public CommonPanel::AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    using CommonPanel::AdjacentNameValueFieldBase<PanelScreenNameValueField>::AdjacentNameValueFieldBase;
    bool EnterPressed() override
    {
        using CommonPanel::ModalTextEditScreenPage;
        auto* editor = dynamic_cast<ModalTextEditScreenPage*>(GetScreen()->GetPageManager().GetPage(ModalTextEditScreenPage::kPageIndex));
        if (editor == nullptr || GetServerObject() == nullptr)
            return false;
        editor->Open(GetServerObject(), "Name");
        GetScreen()->GetPageManager().PushPage(ModalTextEditScreenPage::kPageIndex, PageLocation{});
        return true;
    }
};

// A full page that draws what the test gives it.
class CanvasPage final : public PanelScreenPageBase {
public:
    CanvasPage(PanelBase* panel, PanelObjectScreen* screen, std::function<void(PanelObjectScreen&)> draw)
        : PanelScreenPageBase(panel, screen)
        , mDraw(std::move(draw))
    {
        SetTitleBar(11, 0, 0);
    }
    void Draw() override
    {
        ScreenDrawScope scope(GetScreen());
        if (!scope.Draws())
            return;
        GetScreen()->ClearScreen();
        DrawTitleBar();
        if (mDraw)
            mDraw(*GetScreen());
    }

private:
    std::function<void(PanelObjectScreen&)> mDraw;
};

// The panel on the emulated controllers with its sound, started.
class ToolkitGoldenRig {
public:
    explicit ToolkitGoldenRig(ToolkitPanel::PageMaker makePages, std::function<void(ToolkitGoldenRig&)> onSetup = {})
    {
        char pattern[] = "/tmp/toolkit-golden-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            folder = pattern;
        SharedThreadTimer::UseTestClock(true);
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
        root.AddChildObject(&sound);
        TovikPi::MicroControllers::Install(&controllers);
        editThread.Start();
        panel = std::make_unique<ToolkitPanel>(std::move(makePages));
        if (onSetup)
            panel->onSetup = [this, setup = std::move(onSetup)](ToolkitPanel&) { setup(*this); };
        panel->SetClock([] { return SharedThreadTimer::NowMs(); });
        panel->SetShiftInput(kToolkitShift);
        panel->SetEnterInput(kToolkitEnter);
        panel->SetShiftLed(4);
        panel->SetServer(&server);
        panel->Attach(std::make_unique<PanelHardwareDelegate>(*panel, ToolkitHardwareDescription()));
        host = std::make_unique<PanelHardwareScriptHost>(*panel, panel->Delegate());
        started = panel->Delegate().Start(&controllers);
        panel->Start();
        runner = std::make_unique<TovikPi::PanelScriptRunner>(
            controllers, *host,
            TovikPi::PanelScriptRunner::Options{
                folder, 10000, (TestSupport::SourceRoot() / "tests" / "data" / "Goldens" / "Toolkit").string()});
    }
    ~ToolkitGoldenRig()
    {
        runner.reset();
        host.reset();
        panel.reset();
        editThread.Stop(5000);
        TovikPi::MicroControllers::Install(nullptr);
        UndoableAction::SetObjectFinder(nullptr);
        SharedThreadTimer::UseTestClock(false);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Runs the script; the first refused line fails the test.
    ::testing::AssertionResult Run(const std::string& script)
    {
        const auto result = runner->Run(script);
        if (result.ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << result.error;
    }
    // Runs `work` on the panel's thread under the tree lock and waits for it
    // and for what it sent to reach the display.
    void OnPanelThread(std::function<void()> work)
    {
        panel->GetThread().Post(std::move(work));
        EXPECT_TRUE(host->Sync(10000));
    }
    TovikPi::EmulatedDisplay::Pixels Screen() { return controllers.GetPanel(TovikPi::McuProtocol::kDisplayMcu).GetScreen(); }

    Context context;
    Context::ScopedInstall install{&context};
    ServerObject root{""};
    Server server{root, "_toolkitgolden._tcp"};
    UndoablePerformance sound{"Sound"};
    TovikPi::EmulatedMicroControllers controllers;
    EditTransactionThread editThread{context};
    std::unique_ptr<ToolkitPanel> panel;
    std::unique_ptr<PanelHardwareScriptHost> host;
    std::unique_ptr<TovikPi::PanelScriptRunner> runner;
    std::string folder;
    bool started = false;
};

} // namespace Quorvane::Testing::PanelTesting
