#pragma once

// A test panel on the emulated controllers: the hardware description of a
// small panel (a toggle with its LED, a knob, the value encoder, the
// navigation and modifier buttons, a two-axis control, a three-colour LED
// and a silent one), the hardware delegate, a section that binds the toggle
// and the knob to an undoable sound, a page with a title and two fields,
// and the "Edit Transaction" thread that runs the sub-rate tasks.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Engine/Context/EditTransactionThread.h"
#include "UI/Panel/Hardware/PanelHardwareDelegate.h"
#include "UI/Panel/Hardware/PanelHardwareScriptHost.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelSectionBase.h"
#include "UI/Panel/PanelTestSupport.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"

namespace Quorvane::Testing::PanelTesting {

using TovikPi::PanelInputEvent;
using LedWiring = TovikPi::PanelCommands::LedDescriptor;

enum TestInput : int {
    kToggleInput = 0,
    kValueInput = 1,
    kCutoffInput = 2,
    kStickInput = 3,
    kPreviousInput = 6,
    kNextInput = 7,
    kShiftButton = 8,
    kEnterButton = 9,
    kInputCount = 12,
};

inline PanelHardwareDescription TestHardwareDescription()
{
    PanelHardwareDescription description;
    description.inputCount = kInputCount;
    description.inputMap = {
        {0, PanelInputEvent::kSwitch, 10, kToggleInput},
        {0, PanelInputEvent::kRotary, 1, kValueInput},
        {1, PanelInputEvent::kAnalog, 20, kCutoffInput},
        {1, PanelInputEvent::kTwoAxis, 3, kStickInput, false, true},
        {0, PanelInputEvent::kSwitch, 6, kPreviousInput},
        {0, PanelInputEvent::kSwitch, 7, kNextInput},
        {0, PanelInputEvent::kSwitch, 8, kShiftButton},
        {0, PanelInputEvent::kSwitch, 9, kEnterButton},
    };
    description.leds = {
        LedWiring{LedWiring::kSingleColour, 0, {5, 0, 0}, 127},
        LedWiring{LedWiring::kThreeColour, 1, {10, 11, 12}, 100},
        std::nullopt,
        std::nullopt,
        LedWiring{LedWiring::kSingleColour, 0, {4, 0, 0}, 127},
    };
    description.ledNames = {"Toggle", "Colour", "", "", "Shift"};
    description.screenPageCounts = {1};
    return description;
}

// Binds the toggle (with LED 0) to "Enable" and the knob (echoed as control
// change 74) to "Cutoff" of its object.
class TestControlsSection final : public PanelSectionBase {
public:
    using PanelSectionBase::PanelSectionBase;
    void Refresh() override
    {
        ClearBindings();
        ServerObject* sound = GetServerObject();
        AddToggleBinding(kToggleInput, 0, 0, sound, "Enable");
        AddSliderBinding(kCutoffInput, 0, sound, "Cutoff", false, 74, -1);
    }
};

// The test panel on the hardware: its pages are one page of two fields.
class HardwarePanel final : public TestPanel {
public:
    explicit HardwarePanel(ServerObject& sound) : mSound(sound), mSection(this) {}
    ~HardwarePanel() override { mDelegate.reset(); }

    void Attach(std::unique_ptr<PanelHardwareDelegate> delegate) { mDelegate = std::move(delegate); }
    PanelHardwareDelegate& Delegate() { return *mDelegate; }

    void CreatePages() override
    {
        // A group of one sub-page: the group draws the sub-page's title bar.
        PanelObjectScreen* screen = GetScreen(0);
        auto* group = new PanelScreenPageGroupWithTitleBar(this, screen);
        group->SetTitleBar(11, 0, 0);
        auto* page = new TestFieldPage(this, screen, 2);
        page->SetTitle("Test Page");
        page->SetTitleBar(11, 0, 0);
        page->AddNameValueField(0, "Cutoff", PanelRect{0, 13, 60, 10}, PanelRect{60, 13, 68, 10});
        page->AddNameValueField(1, "Enable", PanelRect{0, 23, 60, 10}, PanelRect{60, 23, 68, 10});
        group->SetPage(0, page);
        screen->GetPageManager().SetPage(0, group);
        screen->GetPageManager().SetNavigationInputs(kValueInput, kPreviousInput, kNextInput);
        mPage = page;
    }
    void Setup() override
    {
        SetInputName(kToggleInput, "Toggle");
        SetInputName(kValueInput, "Value");
        SetInputName(kCutoffInput, "Cutoff");
        SetInputName(kStickInput, "Stick");
        SetInputName(kShiftButton, "Shift");
        SetInputName(kEnterButton, "Enter");
        SetKnobMode(1);
        AttachSections();
        mSection.SetServerObject(&mSound, false);
        mPage->BindField(0, mSound.FindChildByName("Cutoff"));
        mPage->BindField(1, mSound.FindChildByName("Enable"));
        GetScreen(0)->GetPageManager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    }
    void UnbindAll() override
    {
        TestPanel::UnbindAll();
        mSection.ClearBindings();
        if (mPage != nullptr)
            mPage->UnbindObjects();
    }
    void ShowSoftwareUpdateScreen(const std::string& version, const std::string& estimatedTime) override
    {
        mDelegate->ShowSoftwareUpdateScreen(version, estimatedTime);
    }
    void ShowSystemMessage(const std::string& text) override { mDelegate->ShowSystemMessage(text); }

private:
    ServerObject& mSound;
    TestControlsSection mSection;
    TestFieldPage* mPage = nullptr;
    std::unique_ptr<PanelHardwareDelegate> mDelegate;
};

// The panel, its sound and the emulated controllers, started.
class PanelHardwareRig {
public:
    explicit PanelHardwareRig(bool start = true)
    {
        char pattern[] = "/tmp/panel-hardware-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            folder = pattern;
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
        root.AddChildObject(&sound);
        TovikPi::MicroControllers::Install(&controllers);
        editThread.Start();
        panel = std::make_unique<HardwarePanel>(sound);
        panel->SetServer(&server);
        panel->Attach(std::make_unique<PanelHardwareDelegate>(*panel, TestHardwareDescription()));
        host = std::make_unique<PanelHardwareScriptHost>(*panel, panel->Delegate());
        panel->AddListener(&echo);
        if (start)
            Start();
    }
    // The delegate, then the panel (with its thread).
    void Start()
    {
        started = panel->Delegate().Start(&controllers);
        panel->Start();
    }
    ~PanelHardwareRig()
    {
        panel->RemoveListener(&echo);
        host.reset();
        panel.reset();
        editThread.Stop(5000);
        TovikPi::MicroControllers::Install(nullptr);
        UndoableAction::SetObjectFinder(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    TovikPi::EmulatedPanelMcu& Display() { return controllers.GetPanel(TovikPi::McuProtocol::kDisplayMcu); }
    TovikPi::EmulatedPanelMcu& Mcu(int mcu) { return controllers.GetPanel(mcu); }
    PanelMessageProcessor& Processor() { return panel->Delegate().GetProcessor(); }

    Context context;
    Context::ScopedInstall install{&context};
    ServerObject root{""};
    Server server{root, "_panelhardware._tcp"};
    RangeDescriptor enableDescriptor{"Panel Hardware Enable", 0, 1};
    UnitTextConverter hertz{"Hz"};
    RangeDescriptor cutoffDescriptor{"Panel Hardware Cutoff", 0, 1000, &hertz};
    UndoablePerformance sound{"Sound"};
    TestParameter enable{sound, "Enable", &enableDescriptor, 0};
    TestParameter cutoff{sound, "Cutoff", &cutoffDescriptor, 100};
    TovikPi::EmulatedMicroControllers controllers;
    EditTransactionThread editThread{context};
    std::unique_ptr<HardwarePanel> panel;
    std::unique_ptr<PanelHardwareScriptHost> host;
    MidiCollector echo;
    std::string folder;
    bool started = false;
};

} // namespace Quorvane::Testing::PanelTesting
