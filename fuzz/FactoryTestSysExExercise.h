#pragma once

// Feeds one byte string to the tessaloom's front panel as system exclusive
// from a MIDI peer: the first byte picks the panel mode (0 play, 1 factory
// test, 2 inspection, 3 service), the rest is the message. It goes the way
// the MIDI router hands it over (the hand-off's classification and copy on
// the calling thread, the page's steps on the panel's thread), and then
// straight to the factory test page's own handler, whatever its header.
// The page's timers run on the test clock and are moved past their
// time-outs. Shared by the libFuzzer target and the corpus replay test:
// nothing here may crash or read out of range, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/FactoryTestScreenPage.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "tests/TestSupport/ColourOnlyLed.h"
#include "UI/Panel/PanelScreenPageManager.h"

namespace Quorvane::Fuzzing {

inline std::int64_t ExerciseFactoryTestSysEx(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int mode = data[0] % 4;
    const MidiMessage message(data + 1, static_cast<std::uint32_t>(size - 1));

    const bool clockWasTest = SharedThreadTimer::IsTestClockInUse();
    if (!clockWasTest)
        SharedThreadTimer::UseTestClock(true);
    std::int64_t sum = 0;
    {
        Context context;
        Context::ScopedInstall install(&context);
        Tessal8::Product product;
        ProductBaseWithBonjour::Install(context, &product);
        ServerObject root("");
        product.CreateRootObject(root);
        {
            Tessal8Panel::FrontPanel panel(nullptr, mode);
            PanelObjectScreenHardware<128, 64> screen(&panel, 0, CommonPanel::kPageCount,
                                                      [&sum](const std::vector<std::uint8_t>& bytes) {
                                                          sum += static_cast<std::int64_t>(bytes.size());
                                                      });
            std::vector<std::unique_ptr<PanelObjectInput>> inputs;
            for (int i = 0; i < panel.GetInputCount(); ++i)
                inputs.push_back(std::make_unique<PanelObjectInput>(&panel, i));
            std::vector<std::unique_ptr<Testing::ColourOnlyLed>> leds;
            for (int i = 0; i < panel.GetLedCount(); ++i)
                leds.push_back(std::make_unique<Testing::ColourOnlyLed>(&panel, i, false));
            CommonPanel::FactoryTestScreenPage* page = nullptr;
            {
                ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
                panel.CreatePages();
                page = dynamic_cast<CommonPanel::FactoryTestScreenPage*>(
                    screen.GetPageManager().GetPage(CommonPanel::kFactoryTestPage));
                if (page != nullptr) {
                    page->SetMessageSender([&sum](const MidiMessage& reply) { sum += reply.GetSize(); });
                    screen.GetPageManager().ShowPage(PageLocation{CommonPanel::kFactoryTestPage, 0, -1, -1}, false);
                }
            }
            // As the MIDI router hands it over.
            sum += panel.HandleFactoryTestSysEx(message, Tessal8::Product::kMidiFamilyCode) ? 1 : 0;
            for (int i = 0; i < 3; ++i)
                panel.GetThread().ServiceOnce();
            // The page's own handler, whatever the header says.
            if (page != nullptr) {
                ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
                sum += page->HandleSysExMessage(message) ? 1 : 0;
            }
            // Past the loopback's and the popups' time-outs.
            SharedThreadTimer::AdvanceTestClock(3000);
            for (int i = 0; i < 3; ++i)
                panel.GetThread().ServiceOnce();
            {
                ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
                inputs.clear();
                leds.clear();
            }
        }
        ProductBaseWithBonjour::Install(context, nullptr);
    }
    if (!clockWasTest)
        SharedThreadTimer::UseTestClock(false);
    return sum;
}

} // namespace Quorvane::Fuzzing
