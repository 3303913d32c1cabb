// The updater's network update against the real TovikSynth, started as
// `make run` starts it, in a sandbox of its own: the updater's application
// in this process with the client library, connected by address, Start
// pressed; the instrument checks the staged folder, answers, records its
// reboot and ends; started again in the same sandbox (as a supervisor
// does), it is found again by its address and the page compares versions.

#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EndToEnd/InstrumentRun.h"
#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/UpdatePackage.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/ToolRun.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/TestDisplay.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"
#include "tests/Products/Common/Applications/NetworkUpdate/NetworkUpdateFixture.h"

namespace Quorvane::Common {
namespace {

using TestSupport::RunMessageLoopUntil;
using std::chrono::seconds;

constexpr const char* kBootConfig = "dtoverlay=dwc2\n#initramfs scriptexecute.img\n#kernel=\"kernel.img\"\n";

// What the page showed at one moment.
struct Sample {
    int state;
    std::string message;
    double fraction;
};

class NetworkUpdateEndToEndTest : public NetworkUpdateFixture<> {
protected:
    void SetUp() override
    {
        StartUpdater();
    }

    void TearDown() override
    {
        StopUpdater();
    }


    // The window captured from the X server into `name`.png.
    std::filesystem::path Capture(const std::string& name)
    {
        juce::Component* window = Main().getTopLevelComponent();
        const auto id = reinterpret_cast<std::uintptr_t>(window->getPeer()->getNativeHandle());
        const std::filesystem::path png = std::filesystem::path(UPDATER_TEST_OUTPUT_DIR) / ("network-update-" + name + ".png");
        std::filesystem::create_directories(png.parent_path());
        TestSupport::RunPendingMessages();
        const TestSupport::ToolRun capture = TestSupport::RunTool({WINDOW_CAPTURE_PATH, png.string(), std::to_string(id)});
        EXPECT_EQ(capture.status, 0) << capture.output;
        return png;
    }

    // Whether the capture shows text in the message label and, when asked,
    // the bar's fill at its start.
    bool Shows(const std::filesystem::path& png, bool barFill)
    {
        const juce::Image shot = juce::ImageFileFormat::loadFrom(juce::File(png.string()));
        if (!shot.isValid())
            return false;
        juce::Component* window = Main().getTopLevelComponent();
        const juce::Rectangle<int> page = window->getLocalArea(&Page(), Page().getLocalBounds());
        const juce::Rectangle<int> message = Page().GetMessageLabel().getBounds() + page.getPosition();
        bool text = false;
        for (int x = message.getX(); x < message.getRight() && !text; ++x)
            for (int y = message.getY(); y < message.getBottom() && !text; ++y)
                text = (shot.getPixelAt(x, y).getARGB() & 0xff) > 0x80;
        const juce::Rectangle<int> bar = Page().GetProgressBar().getBounds() + page.getPosition();
        const bool fill = (shot.getPixelAt(bar.getX() + 2, bar.getCentreY()).getARGB() & 0xffffff) ==
                          (ProgressBarComponent::kFill & 0xffffff);
        return text && (!barFill || fill);
    }

    // Captures `name` until the phase is drawn (the X server paints after
    // the page changed), at most 10 seconds; the PNG must pass pngcheck.
    std::filesystem::path CaptureShown(const std::string& name, bool barFill)
    {
        std::filesystem::path png;
        const auto end = std::chrono::steady_clock::now() + seconds(10);
        do {
            png = Capture(name);
        } while (!Shows(png, barFill) && std::chrono::steady_clock::now() < end);
        EXPECT_TRUE(Shows(png, barFill)) << "the phase is not drawn in " << png;
        const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", png.string()});
        EXPECT_EQ(check.status, 0) << check.output;
        return png;
    }

};

TEST_F(NetworkUpdateEndToEndTest, AnUpdateByAddressInstallsTheCheckedPackageAndTheInstrumentComesBack)
{
    Testing::InstrumentRun run("network-update");
    ASSERT_TRUE(run.Running()) << run.Transcript();
    // The start script laid out the instrument's boot configuration, the
    // update's lines inactive.
    ASSERT_EQ(Testing::ReadWholeFile(run.SystemRoot() / "boot" / "config.txt"), kBootConfig);

    ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:" + std::to_string(run.Port())));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }, seconds(30))) << run.Transcript();
    ASSERT_TRUE(RunMessageLoopUntil(
        [this] { return Page().GetCurrentVersionLabel().getText() == "Current version: 2.1.0"; }, seconds(20)));

    std::vector<Sample> samples;
    std::map<int, std::filesystem::path> shots;
    Page().SetStateObserver([&](int state) {
        samples.push_back({state, Page().GetMessageLabel().getText().toStdString(), Page().GetProgressBar().GetProgress()});
    });
    Page().buttonClicked(&Page().GetStartButton());

    // While it runs: the page's state, text and bar, and a capture of each
    // phase that lasts long enough to be drawn.
    const auto sample = [&] {
        const Sample now{Page().GetCurrentState(), Page().GetMessageLabel().getText().toStdString(),
                         Page().GetProgressBar().GetProgress()};
        if (samples.empty() || samples.back().state != now.state || samples.back().fraction != now.fraction)
            samples.push_back(now);
        if (now.state == SystemUpdateComponent::kValidating && now.fraction > 0.2 && !shots.count(now.state))
            shots[now.state] = CaptureShown("validating", true);
        if (now.state == SystemUpdateComponent::kInstalling && now.fraction > 0.05 && !shots.count(now.state))
            shots[now.state] = CaptureShown("installing", true);
        return false;
    };
    ASSERT_TRUE(RunMessageLoopUntil([&] {
        sample();
        return Page().GetCurrentState() == SystemUpdateComponent::kInstalling;
    }, seconds(60))) << run.Transcript();
    EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;

    // The instrument checked the folder, answered, recorded its reboot and
    // ended by itself.
    const auto status = run.WaitForExit(seconds(30));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Transcript();
    EXPECT_NE(run.Out().find("TriggerSoftwareUpdate: reboot"), std::string::npos) << run.Transcript();
    const std::string record = Testing::ReadWholeFile(run.SystemRoot() / "SystemRequests.log");
    EXPECT_NE(record.find("reboot"), std::string::npos) << record;
    EXPECT_NE(Testing::ReadWholeFile(run.SystemRoot() / "boot" / "config.txt"), kBootConfig);

    // The update folder holds exactly the package's entries by basename.
    EmbeddedUpdatePackage embedded(UpdatePackageResourceName("tessaloom", "2.1.0"));
    OpenUpdatePackage package = OpenPackage(embedded);
    ASSERT_EQ(package.CountEntries(), 5);
    std::map<std::string, std::string> expected;
    for (int i = 0; i < package.CountEntries(); ++i) {
        std::unique_ptr<juce::InputStream> stream(package.archive->createStreamForEntry(i));
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock(bytes);
        expected[package.archive->getEntry(i)->filename.fromLastOccurrenceOf("/", false, false).toStdString()] =
            std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
    }
    std::map<std::string, std::string> staged;
    for (const auto& entry : std::filesystem::directory_iterator(run.SystemRoot() / "Updater" / "CurrentUpdater"))
        staged[entry.path().filename().string()] = Testing::ReadWholeFile(entry.path());
    EXPECT_EQ(staged.size(), expected.size());
    EXPECT_TRUE(staged == expected);

    // Started again in the same sandbox, the instrument is found again by
    // its address while the page waits.
    ASSERT_TRUE(run.Restart()) << run.Transcript();
    ASSERT_TRUE(RunMessageLoopUntil([&] {
        sample();
        return Page().GetCurrentState() == SystemUpdateComponent::kFinished;
    }, seconds(60))) << run.Transcript();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !Page().isUpdatePending(); }));
    EXPECT_EQ(Page().GetMessageLabel().getText(), "Update complete!");
    EXPECT_EQ(Page().GetCurrentVersionLabel().getText(), "Current version: 2.1.0");
    EXPECT_EQ(Page().GetCancelButton().getButtonText(), "Quit");
    shots[SystemUpdateComponent::kFinished] = CaptureShown("finished", true);
    // The boot configuration is the instrument's to restore at its start.

    // Within each phase the bar only rises, from each start at 0: the check
    // starts it, the transfer starts it again (which the page may show
    // while it still says VALIDATING: the thread runs on; the samples may
    // miss the restart's 0 and see the transfer's first fraction after the
    // check's last), INSTALLING starts its animation.
    int transferRestartsSeenInValidating = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].state != samples[i - 1].state || samples[i].state == SystemUpdateComponent::kIdle ||
            samples[i].fraction >= samples[i - 1].fraction)
            continue;
        if (samples[i].state == SystemUpdateComponent::kValidating ? transferRestartsSeenInValidating++ == 0
                                                                    : samples[i].fraction == 0.0)
            continue;
        ADD_FAILURE() << "the bar fell in state " << samples[i].state << " at " << i << ": " << samples[i - 1].fraction
                      << " to " << samples[i].fraction;
    }
    // The bar was seen moving in the check.
    int validating = 0;
    for (const Sample& s : samples)
        validating += s.state == SystemUpdateComponent::kValidating && s.fraction > 0.0 && s.fraction < 1.0 ? 1 : 0;
    EXPECT_GT(validating, 1);
    std::vector<int> states;
    for (const Sample& s : samples)
        if ((states.empty() && s.state != SystemUpdateComponent::kIdle) || (!states.empty() && states.back() != s.state))
            states.push_back(s.state);
    // The last request wins: a transfer faster than the page's update
    // shows no TRANSFERRING of its own.
    EXPECT_TRUE(states == (std::vector<int>{1, 2, 3, 4}) || states == (std::vector<int>{1, 3, 4}))
        << ::testing::PrintToString(states);

    EXPECT_TRUE(shots.count(SystemUpdateComponent::kValidating));
    EXPECT_TRUE(shots.count(SystemUpdateComponent::kInstalling));
}

} // namespace
} // namespace Quorvane::Common
