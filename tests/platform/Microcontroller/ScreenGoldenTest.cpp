/*
 * Compares an emulated panel screen with a stored PNG, first through CompareScreenWithGolden and
 * then through the expect-screen script command, and ends with the script's clock stepping. Both
 * fixtures clear one process-wide environment variable, and UpdatingGoldens sets it for an inner
 * scope. A test therefore writes its golden inside such a scope, leaves it, and compares again in
 * the normal mode. Goldens and failure pictures go into a temporary folder, so source files stay
 * untouched.
 */
#include "platform/Microcontroller/ScreenGolden.h"

#include "PanelScriptTestRig.h"
#include "TestSupport/ToolRun.h"
#include "core/System/TemporaryFolder.h"
#include "platform/Microcontroller/PanelScriptRunner.h"
#include "platform/Microcontroller/ScreenCommands.h"
#include "platform/Microcontroller/ScreenPng.h"
#include "System/SharedThreadTimer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace Quorvane::TovikPi {
namespace {

namespace fs = std::filesystem;

// Draws through the byte path: the commands are encoded, parsed back into messages and handled by
// the display, so the pixels come from decoded panel traffic rather than a hand-made array.
EmulatedDisplay::Pixels AScreen()
{
    EmulatedDisplay display;
    std::vector<std::uint8_t> bytes;
    ScreenCommands::AppendTextInRect(bytes, "Golden", {0, 0, 128, 11}, 0, true, true, true);
    ScreenCommands::AppendRectangle(bytes, {10, 20, 30, 15}, false, false);
    McuProtocol::PanelStreamParser parser;
    std::vector<McuProtocol::PanelMessage> messages;
    parser.Feed(bytes.data(), bytes.size(), messages);
    for (const McuProtocol::PanelMessage& message : messages)
        display.Handle(message.payload.data(), message.payload.size());
    return display.Compose();
}

// Uses an outside decoder, so a fault shared by the project's own PNG writer and reader still
// shows. The pngcheck tool has to be installed.
void ExpectGoodPng(const std::string& path)
{
    const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", path});
    EXPECT_EQ(check.status, 0) << path << ": " << check.output;
}

// Sets TOVIKSYNTH_UPDATE_GOLDENS for the scope.
class UpdatingGoldens {
public:
    // The last argument makes setenv replace a value that is already there.
    UpdatingGoldens() { ::setenv("TOVIKSYNTH_UPDATE_GOLDENS", "1", 1); }
    // Removes the variable rather than restoring an earlier value. It also runs when a failed
    // ASSERT leaves the scope early.
    ~UpdatingGoldens() { ::unsetenv("TOVIKSYNTH_UPDATE_GOLDENS"); }
};

class ScreenGoldenTest : public ::testing::Test {
protected:
    // A variable inherited from the shell would turn the comparisons into regenerations.
    ScreenGoldenTest() { ::unsetenv("TOVIKSYNTH_UPDATE_GOLDENS"); }
    // The goldens folder is not created here, so the first write has to create it.
    std::string Golden() const { return (mFolder.Path() / "goldens" / "page.png").string(); }
    std::string Output() const { return (mFolder.Path() / "out").string(); }

    Testing::TemporaryFolder mFolder;
};

TEST_F(ScreenGoldenTest, TheRegenerationWritesTheGoldenAndTheScreenThenMatchesIt)
{
    const EmulatedDisplay::Pixels screen = AScreen();
    {
        UpdatingGoldens updating;
        EXPECT_TRUE(AreGoldensBeingUpdated());
        // Regenerating counts as a match, but with a message. A real match below leaves the
        // message empty, which tells the two apart.
        const GoldenComparison written = CompareScreenWithGolden(screen, Golden(), Output(), "page");
        EXPECT_TRUE(written.matches) << written.message;
        EXPECT_NE(written.message.find("golden written"), std::string::npos);
    }
    EXPECT_FALSE(AreGoldensBeingUpdated());
    ExpectGoodPng(Golden());
    const GoldenComparison same = CompareScreenWithGolden(screen, Golden(), Output(), "page");
    EXPECT_TRUE(same.matches) << same.message;
    EXPECT_TRUE(same.message.empty());
    EXPECT_FALSE(fs::exists(Output())) << "nothing is written for a match";
}

TEST_F(ScreenGoldenTest, OnePixelOffFailsAndWritesTheScreenAndTheDifference)
{
    EmulatedDisplay::Pixels screen = AScreen();
    {
        UpdatingGoldens updating;
        ASSERT_TRUE(CompareScreenWithGolden(screen, Golden(), Output(), "page").matches);
    }
    // Pixels are stored row by row, so this is x = 100, y = 40: with a width of 128, index 40 *
    // 128 + 100 = 5220. The XOR changes the pixel whether it was lit or dark.
    screen[static_cast<std::size_t>(40 * EmulatedDisplay::kWidth + 100)] ^= 1;
    const GoldenComparison result = CompareScreenWithGolden(screen, Golden(), Output(), "page");
    EXPECT_FALSE(result.matches);
    EXPECT_EQ(result.differingPixels, 1);
    EXPECT_NE(result.message.find("1 pixels differ from the golden " + Golden()), std::string::npos) << result.message;
    for (const char* picture : {"page.actual.png", "page.actual.x4.png", "page.diff.png"}) {
        const std::string path = Output() + "/" + picture;
        EXPECT_TRUE(fs::exists(path)) << path;
        ExpectGoodPng(path);
        // The enlarged picture has to exist, but the message need not name it.
        if (std::string(picture) != "page.actual.x4.png") {
            EXPECT_NE(result.message.find(picture), std::string::npos) << result.message;
        }
    }
    // The actual picture reads back as the screen.
    EmulatedDisplay::Pixels read{};
    std::string error;
    ASSERT_TRUE(ReadScreenPng(Output() + "/page.actual.png", read, error)) << error;
    EXPECT_EQ(read, screen);
}

TEST_F(ScreenGoldenTest, AMissingGoldenFailsAndSaysHowToRegenerate)
{
    // No golden was written in this test, so the comparison has nothing to read. The actual
    // picture is still expected, for someone to look at before regenerating.
    const GoldenComparison result = CompareScreenWithGolden(AScreen(), Golden(), Output(), "page");
    EXPECT_FALSE(result.matches);
    EXPECT_NE(result.message.find("make goldens"), std::string::npos) << result.message;
    EXPECT_TRUE(fs::exists(Output() + "/page.actual.png"));
    // A picture of another size is refused, not compared.
    EmulatedDisplay::Pixels read{};
    std::string error;
    const std::string other = (mFolder.Path() / "big.png").string();
    ASSERT_TRUE(WriteScreenPng(other, AScreen(), 2, 127, error)) << error;
    EXPECT_FALSE(ReadScreenPng(other, read, error));
    EXPECT_NE(error.find("not 128 x 64"), std::string::npos) << error;
}

class GoldenScriptTest : public TestRig::PanelScriptRig {
protected:
    GoldenScriptTest() { ::unsetenv("TOVIKSYNTH_UPDATE_GOLDENS"); }
    std::string Goldens() const { return (fs::path(Folder()) / "goldens").string(); }
    // The base class is constructed first, so Folder() can already be used in this initialiser.
    PanelScriptRunner runner{controllers, host, {Folder(), 5000, Goldens()}};
};

TEST_F(GoldenScriptTest, ExpectScreenComparesTheShownScreenWithItsGolden)
{
    std::vector<std::uint8_t> bytes;
    ScreenCommands::AppendRectangle(bytes, {0, 0, 10, 10}, true, false);
    ASSERT_TRUE(link.Send(McuProtocol::kDisplayMcu, bytes));
    {
        // Only the first run may write the golden; the later ones must compare.
        UpdatingGoldens updating;
        const auto written = runner.Run("sync\nexpect-screen square\n");
        ASSERT_TRUE(written.ok) << written.error;
    }
    EXPECT_TRUE(fs::exists(Goldens() + "/square.png"));
    EXPECT_TRUE(runner.Run("expect-screen square\n").ok);
    bytes.clear();
    // The pixel lies outside the 10 x 10 rectangle at the origin, so exactly one pixel changes.
    ScreenCommands::AppendPixel(bytes, 64, 32);
    ASSERT_TRUE(link.Send(McuProtocol::kDisplayMcu, bytes));
    const auto changed = runner.Run("sync\nexpect-screen square\n");
    EXPECT_FALSE(changed.ok);
    EXPECT_NE(changed.error.find("line 2: expect-screen: 1 pixels differ"), std::string::npos) << changed.error;
    EXPECT_TRUE(fs::exists(Folder() + "/square.diff.png"));
    // Names stay inside the golden folder; a runner without one refuses.
    EXPECT_FALSE(runner.Run("expect-screen ../square\n").ok);
    // The third setting is left out, so this runner has no golden folder.
    PanelScriptRunner plain(controllers, host, {Folder(), 5000});
    EXPECT_EQ(plain.Run("expect-screen square\n").error, "line 1: expect-screen: this runner has no golden folder");
}

TEST_F(GoldenScriptTest, AdvanceClockStepsTheTimersOnlyOnTheTestClock)
{
    const auto steady = runner.Run("advance-clock 50\n");
    EXPECT_FALSE(steady.ok);
    EXPECT_NE(steady.error.find("the test clock is for tests"), std::string::npos) << steady.error;
    // The switch is static and outlives the test unless it is turned off again. The checks up to
    // that point are EXPECTs, so a failure cannot skip the cleanup.
    SharedThreadTimer::UseTestClock(true);
    std::atomic<int> fired{0};
    auto timer = SharedThreadTimer::CreateFunctionCallTimer([&] { ++fired; });
    timer->Start(20);
    const auto stepped = runner.Run("advance-clock 50\nadvance-clock 10\n");
    EXPECT_TRUE(stepped.ok) << stepped.error;
    // A period of 20 is due at 20, 40 and 60. The first step reaches 50 and fires twice, the
    // second reaches 60 and fires once more, so the time left over carries across commands.
    EXPECT_EQ(fired.load(), 3);
    EXPECT_FALSE(runner.Run("advance-clock -1\n").ok);
    timer->Stop(true);
    SharedThreadTimer::UseTestClock(false);
}

} // namespace
} // namespace Quorvane::TovikPi
