#pragma once

// What the system pages' tests share: the product with the answers a test
// sets, and the panel's screen drawing into an emulated display (the
// pictures of the golden tests) while it keeps the texts it was told to draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Products/Tessal8/Product/Tessal8Product.h"
#include "TestSupport/GoldenScreen.h"
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "platform/Microcontroller/EmulatedDisplay.h"
#include "platform/Microcontroller/McuProtocol.h"

namespace Quorvane::Testing {

// The product with the answers a test sets.
class PagesTestProduct : public Tessal8::Product {
public:
    bool HasAftertouch() override { return aftertouch; }
    int GetKeyCount() override { return keys; }
    bool SaveCalibration() override
    {
        ++saves;
        return saveResult;
    }
    std::uint64_t GetAvailableUserStorageSpace() override { return freeStorage; }
    int GetMidiFamilyCode() override { return modelId; }

    bool aftertouch = true;
    int keys = 61;
    bool saveResult = true;
    int saves = 0;
    std::uint64_t freeStorage = std::uint64_t{1} << 30;
    int modelId = Tessal8::Product::kMidiFamilyCode;
};

// The screen on the emulated display, keeping the texts it was told to draw
// (the newest last) and the contrast it was set to.
class DisplayScreen final : public PanelObjectScreenHardware<128, 64> {
public:
    using PanelObjectScreenHardware<128, 64>::PanelObjectScreenHardware;

    void DrawTextAt(const std::string& text, int x, int y) override
    {
        texts.push_back(text);
        PanelObjectScreenHardware<128, 64>::DrawTextAt(text, x, y);
    }
    void DrawText(const std::string& text, const PanelRect& rect, int alignment, bool clearFirst, bool inverted,
                  bool clip) override
    {
        texts.push_back(text);
        PanelObjectScreenHardware<128, 64>::DrawText(text, rect, alignment, clearFirst, inverted, clip);
    }
    void SetContrast(int level) override
    {
        contrasts.push_back(level);
        PanelObjectScreenHardware<128, 64>::SetContrast(level);
    }
    bool Drew(const std::string& text) const
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::vector<std::string> texts;
    std::vector<int> contrasts;
};

// The emulated display behind a DisplayScreen: the screen's command bytes
// are parsed as the panel controller parses them and drawn.
struct ScreenPictures {
    std::function<void(const std::vector<std::uint8_t>&)> Sink()
    {
        return [this](const std::vector<std::uint8_t>& bytes) { Feed(bytes); };
    }
    void Feed(const std::vector<std::uint8_t>& bytes)
    {
        std::vector<TovikPi::McuProtocol::PanelMessage> messages;
        parser.Feed(bytes.data(), bytes.size(), messages);
        for (const TovikPi::McuProtocol::PanelMessage& message : messages)
            display.Handle(message.payload.data(), message.payload.size());
    }
    // The screen against tests/data/Goldens/SystemPages/<name>.png.
    ::testing::AssertionResult Matches(const std::string& name) const
    {
        return TestSupport::ScreenMatchesGolden(display.Compose(), "SystemPages/" + name);
    }

    TovikPi::EmulatedDisplay display;
    TovikPi::McuProtocol::PanelStreamParser parser;
};

} // namespace Quorvane::Testing
