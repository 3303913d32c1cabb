/*
 * Sends framed screen and LED commands through a PanelLink to two emulated panel controllers and
 * checks the state they end up in. One controller owns the display, whose picture and command log
 * are saved to files and read back; the other receives LED commands and a screen command it cannot
 * draw. In the other direction, injected switches travel up to the link's listener. A link that
 * has not been started moves nothing by itself, so those tests poll it until everything is sent.
 */
#include "platform/Microcontroller/EmulatedPanelMcu.h"

#include "TestSupport/ToolRun.h"
#include "core/System/TemporaryFolder.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/PanelLink.h"
#include "platform/Microcontroller/ScreenCommands.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace Quorvane::TovikPi {
namespace {

using namespace McuProtocol;
using Bytes = std::vector<std::uint8_t>;

// The pixels of a PNG file read back through libpng as grey bytes.
std::vector<std::uint8_t> ReadGreyPng(const std::string& path, png_uint_32& width, png_uint_32& height)
{
    // The simplified libpng interface needs the structure zeroed and its version set before the
    // first call.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // The format must be set between the two read calls: it makes libpng convert to one grey byte
    // per pixel, and PNG_IMAGE_SIZE is computed from it.
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    // A row stride of 0 means rows packed without gaps, so pixel (x, y) is at y * width + x.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

// A file that cannot be opened gives an empty list, which fails the comparisons with expected log
// lines.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST(EmulatedPanelMcuTest, ScreenOfTheDisplayControllerIsSavedAsCheckedPictures)
{
    EmulatedMicroControllers controllers;
    PanelLink link(controllers.GetPanelTransport(0), controllers.GetPanelTransport(1), nullptr);
    Bytes page;
    ScreenCommands::AppendTextInRect(page, "A: Filter", {0, 0, 128, 11}, 6, false, true, false);
    ScreenCommands::AppendText(page, 1, 13, "Cutoff");
    ScreenCommands::AppendLine(page, 0, 63, 127, 63, 1);
    ASSERT_TRUE(link.Send(kDisplayMcu, page));
    // A screen command to the other controller draws nothing.
    Bytes stray;
    ScreenCommands::AppendRectangle(stray, {0, 0, 128, 64}, true, false);
    ASSERT_TRUE(link.Send(1, stray));
    // With a timeout of 0 WaitUntilSent merely asks, and the Poll in the loop does the work.
    while (!link.WaitUntilSent(0))
        link.Poll();

    EmulatedPanelMcu& display = controllers.GetPanel(kDisplayMcu);
    ASSERT_TRUE(display.OwnsDisplay());
    EXPECT_FALSE(controllers.GetPanel(1).OwnsDisplay());
    // The stray rectangle is recorded by the controller even though it has no screen to draw on.
    EXPECT_EQ(controllers.GetPanel(1).GetScreenCommands().size(), 1u);
    const EmulatedDisplay::Pixels shown = display.GetScreen();
    EXPECT_EQ(shown[0], 1);                  // the title bar is lit
    EXPECT_EQ(shown[63 * 128 + 1], 0);       // the dotted line: dark, lit, dark ...
    EXPECT_EQ(shown[63 * 128 + 0], 1);

    const Testing::TemporaryFolder temporary;
    const std::string folder = temporary.Path().string();
    std::string error;
    ASSERT_TRUE(display.SaveScreen(folder, "filter-page", error)) << error;
    for (const char* name : {"filter-page.png", "filter-page.x4.png"}) {
        const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", "-v", folder + "/" + name});
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("No errors detected"), std::string::npos) << check.output;
    }
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    const std::vector<std::uint8_t> picture = ReadGreyPng(folder + "/filter-page.png", width, height);
    // The size is checked first because the loop indexes the picture by screen pixel. A file that
    // cannot be opened leaves the width at 0 and stops the test here.
    ASSERT_EQ(width, 128u);
    ASSERT_EQ(height, 64u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(picture[i], shown[i] != 0 ? 255 : 0) << "pixel " << i % 128 << "," << i / 128;
    const std::vector<std::uint8_t> enlarged = ReadGreyPng(folder + "/filter-page.x4.png", width, height);
    // The enlarged picture is four times the screen each way: 4 x 128 = 512 and 4 x 64 = 256.
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 256u);
    // The log gives inclusive corners, so the 128 x 11 box at (0, 0) ends at 127 10. The stray
    // rectangle is absent, as it went to the other controller.
    EXPECT_EQ(ReadLines(folder + "/filter-page.log"), (std::vector<std::string>{
                                                                 "text in rectangle 0 0 127 10 0x16 \"A: Filter\"",
                                                                 "text 1 13 \"Cutoff\"",
                                                                 "line 0 63 127 63 1",
                                                             }));
    // The next log holds what came after.
    Bytes more;
    ScreenCommands::AppendClear(more);
    ASSERT_TRUE(link.Send(kDisplayMcu, more));
    while (!link.WaitUntilSent(0))
        link.Poll();
    ASSERT_TRUE(display.SaveScreen(folder, "cleared", error)) << error;
    // Saving empties the log: the three page commands are not repeated here.
    EXPECT_EQ(ReadLines(folder + "/cleared.log"), (std::vector<std::string>{"clear"}));

    EXPECT_FALSE(controllers.GetPanel(1).SaveScreen(folder, "none", error));
    EXPECT_EQ(error, "Panel 1 has no display");
    // A missing target folder is an error; it is not created.
    EXPECT_FALSE(display.SaveScreen(folder + "/missing", "x", error));
}

TEST(EmulatedPanelMcuTest, KeepsBothLevelsAndTimesOfABlinkAndTheNewestLevel)
{
    EmulatedMicroControllers controllers;
    PanelLink link(controllers.GetPanelTransport(0), controllers.GetPanelTransport(1), nullptr);
    const PanelCommands::LedDescriptor led{PanelCommands::LedDescriptor::kSingleColour, 1, {42, 0, 0}, 127};
    Bytes bytes;
    PanelCommands::AppendLedTrim(bytes, led, 100);
    // Levels are scaled by the descriptor's 127 and cut down to whole numbers: 1.0 gives 127, and
    // 0.25 gives 31.75, stored as 31.
    PanelCommands::AppendLedBlink(bytes, led, 250, 750, {1.0f, 1.0f, 1.0f}, {0.25f, 0.0f, 0.0f});
    ASSERT_TRUE(link.Send(1, bytes));
    // Cut-off and unknown messages are counted, not applied.
    ASSERT_TRUE(link.Send(1, {kLedLevel, 2, 0, 42}));
    ASSERT_TRUE(link.Send(1, {0xA7, 0}));
    while (!link.WaitUntilSent(0))
        link.Poll();
    auto leds = controllers.GetPanel(1).GetLeds();
    // This check comes before the lookups because operator[] would add a default entry for an LED
    // that was not there.
    ASSERT_EQ(leds.count(42), 1u);
    EXPECT_TRUE(leds[42].blinking);
    EXPECT_EQ(leds[42].blinkLevel1, 127);
    EXPECT_EQ(leds[42].blinkLevel2, 31);
    EXPECT_EQ(leds[42].blinkTime1, 250);
    EXPECT_EQ(leds[42].blinkTime2, 750);
    EXPECT_EQ(leds[42].trim, 100);
    // Trim and blink were both sent but the count is 1, so a trim does not count as a command.
    EXPECT_EQ(leds[42].commands, 1u);
    EXPECT_EQ(controllers.GetPanel(1).GetMalformedMessageCount(), 2u);

    bytes.clear();
    PanelCommands::AppendLedLevel(bytes, led, 40, {0.5f, 0.0f, 0.0f});
    ASSERT_TRUE(link.Send(1, bytes));
    while (!link.WaitUntilSent(0))
        link.Poll();
    // The map is a copy, so it must be fetched again to see the new level.
    leds = controllers.GetPanel(1).GetLeds();
    EXPECT_FALSE(leds[42].blinking);
    // 0.5 x 127 = 63.5 is cut to 63. The fade of 40 reads back as 10, and the trim from before
    // stays in force.
    EXPECT_EQ(leds[42].level, 63);
    EXPECT_EQ(leds[42].fade, 10);
    EXPECT_EQ(leds[42].trim, 100);
    EXPECT_EQ(leds[42].commands, 2u);
}

class CountingListener : public PanelLink::Listener {
public:
    // Once the link is started, inputs are handled while the test thread just waits, so the count
    // is guarded by a mutex.
    void HandlePanelInput(const PanelInputEvent&) override
    {
        std::lock_guard lock(mutex);
        ++inputs;
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return inputs;
    }
    std::mutex mutex;
    int inputs = 0;
};

TEST(EmulatedPanelMcuTest, InputsAreTakenOnceTheLinkHasHandledThem)
{
    EmulatedMicroControllers controllers;
    CountingListener listener;
    PanelLink link(controllers.GetPanelTransport(0), controllers.GetPanelTransport(1), &listener);
    EmulatedPanelMcu& panel = controllers.GetPanel(1);
    // With nothing injected there is nothing to wait for, so even a timeout of 0 succeeds.
    EXPECT_TRUE(panel.WaitUntilInputsTaken(0));
    // Forty presses take more than one frame.
    for (int i = 0; i < 40; ++i)
        panel.InjectSwitch(i, true);
    // Nobody polls yet.
    EXPECT_FALSE(panel.WaitUntilInputsTaken(0));
    ASSERT_TRUE(link.Start());
    EXPECT_TRUE(panel.WaitUntilInputsTaken(5000));
    // No further wait is needed: an input counts as taken after the listener has returned from it,
    // across all the frames the forty presses fill.
    EXPECT_EQ(listener.Count(), 40);
    EXPECT_TRUE(link.Stop(5000));
}

} // namespace
} // namespace Quorvane::TovikPi
