#pragma once

// The tessaloom's front panel with its system and service pages, without
// its hardware: a product of the test's (the real product with its root
// object, answers the test sets), system preferences of the test, the
// panel's inputs and recording LEDs, and its screen drawing into an
// emulated display (the pictures of the golden tests). The panel's thread
// does not run: Service() does its work (signals, the system-exclusive
// hand-off), Drain() the sub-rate tasks ("Edit Transaction"), and the
// timers run on the test clock (Advance).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/FactoryTestScreenPage.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "System/SharedThreadTimer.h"
#include "TestSupport/GoldenScreen.h"
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelTestSupport.h"
#include "UI/Panel/TimedPopupMessage.h"
#include "platform/Microcontroller/EmulatedDisplay.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "rpcz/Server/Server.h"
#include "tests/Products/Tessal8/MainLib/Panel/PagesDisplayScreen.h"

namespace Quorvane::Testing {

class SystemPagesRig {
public:
    static constexpr int kScreenPages = 22;

    struct Options {
        int panelMode = 0;
        bool aftertouch = true;
        int keys = 61;
        int modelId = Tessal8::Product::kMidiFamilyCode;
    };

    explicit SystemPagesRig(const Options& options) : mOptions(options)
    {
        SharedThreadTimer::UseTestClock(true);
        product.aftertouch = options.aftertouch;
        product.keys = options.keys;
        product.modelId = options.modelId;
        ProductBaseWithBonjour::Install(context, &product);
        product.CreateRootObject(root);
        root.AddChildObject(preferences.Get());
        panel = std::make_unique<Tessal8Panel::FrontPanel>(nullptr, options.panelMode);
        panel->SetServer(&server);
        panel->SetSystemPreferences(preferences.Get());
        screen = std::make_unique<DisplayScreen>(panel.get(), 0, kScreenPages, pictures.Sink());
        for (int i = 0; i < panel->GetInputCount(); ++i)
            inputs.push_back(std::make_unique<PanelObjectInput>(panel.get(), i));
        for (int i = 0; i < panel->GetLedCount(); ++i)
            leds.push_back(std::make_unique<PanelTesting::RecordingLed>(panel.get(), i, IsColourLed(i)));
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        panel->CreatePages();
        if (auto* test = FactoryTest())
            test->SetMessageSender([this](const MidiMessage& message) { sent.push_back(message); });
    }

    ~SystemPagesRig()
    {
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            screen.reset();
            leds.clear();
            inputs.clear();
        }
        panel.reset();
        root.RemoveChildObjects(root.GetChildIndex(preferences.Get()), 1, false);
        ProductBaseWithBonjour::Install(context, nullptr);
        SharedThreadTimer::UseTestClock(false);
    }

    static bool IsColourLed(int index) { return index == 28 || index == 29 || index == 24 || index == 25; }

    // ----- Work of the panel's thread and the sub-rate side. -----
    void Service()
    {
        for (int i = 0; i < 4; ++i) {
            panel->GetThread().ServiceOnce();
            context.DrainSubrateTasks();
        }
    }
    void Advance(int ms)
    {
        ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(ms));
        Service();
    }

    // ----- Inputs. -----
    PanelObjectInput* Input(int index) { return panel->GetInput(index); }
    void Switch(int index, bool pressed)
    {
        panel->HandleSwitchInput(Input(index), pressed ? 1 : 0);
        Service();
    }
    void Press(int index) { Switch(index, true); }
    void Release(int index) { Switch(index, false); }
    void Tap(int index)
    {
        Press(index);
        Release(index);
    }
    void Analog(int index, float value)
    {
        panel->HandleAnalogInput(Input(index), true, value);
        Service();
    }
    void Turn(int steps, float speed = 0.0f)
    {
        panel->HandleRotaryEncoderInput(Input(1), EncoderDelta{steps, speed});
        Service();
    }
    // A key of the key scanner through the listener that is installed.
    void Key(int note, int velocity)
    {
        if (zarnPiBoard::Listener* listener = zarnPiBoard::messaging::GetListener())
            listener->HandleKey(velocity > 0 ? MidiMessage(0x90, note, velocity) : MidiMessage(0x80, note, 64));
        Service();
    }

    // ----- Pages. -----
    PanelScreenPageManager& Manager() { return screen->GetPageManager(); }
    PanelScreenPageBase* Page(int number) { return Manager().GetPage(number); }
    CommonPanel::FactoryTestScreenPage* FactoryTest()
    {
        return dynamic_cast<CommonPanel::FactoryTestScreenPage*>(Page(CommonPanel::kFactoryTestPage));
    }
    void Show(int page, int subPage = 0)
    {
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            Manager().ShowPage(PageLocation{page, subPage, -1, -1}, false);
        }
        Service();
    }
    // Runs `work` as the panel's thread would: under the tree lock.
    template <class Work>
    void OnPanel(Work work)
    {
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            work();
        }
        Service();
    }
    std::vector<std::string> PopupLines()
    {
        CommonPanel::TimedPopupMessage* popup = panel->GetMessagePopup();
        return popup != nullptr && popup->IsShown() ? popup->GetLines() : std::vector<std::string>{};
    }

    // System exclusive as the MIDI router hands it over.
    bool SysEx(const std::vector<std::uint8_t>& bytes)
    {
        const bool taken = panel->HandleFactoryTestSysEx(MidiMessage(bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                                                          mOptions.modelId);
        Service();
        return taken;
    }

    // ----- The screen. -----
    TovikPi::EmulatedDisplay::Pixels Pixels() const { return pictures.display.Compose(); }
    ::testing::AssertionResult MatchesGolden(const std::string& name) const { return pictures.Matches(name); }

    Context context;
    Context::ScopedInstall install{&context};
    ServerObject root{""};
    Server server{root, "_systempages._tcp"};
    PanelTesting::TestPreferences preferences{"systempages"};
    PagesTestProduct product;
    std::unique_ptr<Tessal8Panel::FrontPanel> panel;
    ScreenPictures pictures;
    TovikPi::EmulatedDisplay& display = pictures.display;
    std::unique_ptr<DisplayScreen> screen;
    std::vector<std::unique_ptr<PanelObjectInput>> inputs;
    std::vector<std::unique_ptr<PanelTesting::RecordingLed>> leds;
    std::vector<MidiMessage> sent;

private:
    Options mOptions;
};

// The bytes of a message.
inline std::vector<std::uint8_t> BytesOf(const MidiMessage& message)
{
    return std::vector<std::uint8_t>(message.GetData(), message.GetData() + message.GetSize());
}

} // namespace Quorvane::Testing
