// The network update interrupted, against the real TovikSynth started as
// `make run` starts it, the updater's application in this process connected
// by address through a forwarder that can cut every connection: the
// connection cut, or the instrument killed (and started again in its
// sandbox, as a supervisor does), while the package is checked and while
// its files are written. After each: the page is back in IDLE, with no box
// or the transfer's own, nothing is installed from the incomplete folder
// (the boot configuration as it was, no reboot recorded), the updater joins
// the instrument again by itself, and a next run completes.
//
// The moments: the check, slowed by its pause, is seen on the page; the
// transfer is caught by a watcher of the sandbox's update folder, which
// holds the instrument (SIGSTOP) or kills it as soon as the first large
// file is partly written.

#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/InstrumentRun.h"
#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/TestDisplay.h"
#include "TestSupport/Updater/UpdatePackages.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"
#include "core/API/Client/ScriptedServer/ConnectionForwarder.h"
#include "tests/Products/Common/Applications/NetworkUpdate/NetworkUpdateFixture.h"

namespace Quorvane::Common {
namespace {

using TestSupport::RunMessageLoopUntil;
using std::chrono::seconds;

// Large enough that its writes (each chunk flushed to storage) take a while.
constexpr std::size_t kRootfsBytes = 24u << 20;

enum class Interruption { kCut, kKill };
enum class Stage { kValidating, kTransferring };

struct InterruptionCase {
    const char* name;
    Interruption interruption;
    Stage stage;
};

std::ostream& operator<<(std::ostream& out, const InterruptionCase& c)
{
    return out << c.name;
}

// Watches a file on a thread of its own and acts once it is partly written.
class PartialFileWatcher {
public:
    PartialFileWatcher(std::filesystem::path file, std::uintmax_t fullSize, std::function<void()> act)
        : mFile(std::move(file)), mFullSize(fullSize), mAct(std::move(act)), mThread([this] { Watch(); })
    {
    }
    ~PartialFileWatcher()
    {
        mStop = true;
        mThread.join();
    }
    bool HasActed() const { return mActed.load(); }

private:
    void Watch()
    {
        while (!mStop) {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(mFile, error);
            if (!error && size > 0 && size < mFullSize) {
                mAct();
                mActed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    const std::filesystem::path mFile;
    const std::uintmax_t mFullSize;
    const std::function<void()> mAct;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mActed{false};
    std::thread mThread;
};

class NetworkUpdateInterruptionTest : public NetworkUpdateFixture<::testing::TestWithParam<InterruptionCase>> {
protected:
    void SetUp() override
    {
        StartUpdater();
    }

    void TearDown() override
    {
        StopUpdater();
    }


    bool IdleAndJoined()
    {
        return Context().IsConnected() && !Page().GetThread().isThreadRunning() &&
               Page().GetCurrentState() == SystemUpdateComponent::kIdle && Page().GetStartButton().isVisible();
    }

};

TEST_P(NetworkUpdateInterruptionTest, NothingIsInstalledAndTheNextRunCompletes)
{
    const InterruptionCase& c = GetParam();
    Testing::InstrumentRun run(std::string("update-interrupted-") + (c.interruption == Interruption::kCut ? "cut" : "kill"));
    ASSERT_TRUE(run.Running()) << run.Transcript();
    Testing::ConnectionForwarder forwarder(run.Port());
    ASSERT_NE(forwarder.Port(), 0);
    const std::filesystem::path bootConfigPath = run.SystemRoot() / "boot" / "config.txt";
    const std::string bootConfig = Testing::ReadWholeFile(bootConfigPath);
    const std::filesystem::path record = run.SystemRoot() / "SystemRequests.log";
    const std::filesystem::path staged = run.SystemRoot() / "Updater" / "CurrentUpdater";
    // A long estimate: the page's timer (the estimate + 12 s) must not end
    // the wait before a restart on a loaded machine has joined again.
    const std::vector<TestSupport::PackageEntry> entries = TestSupport::StandardEntries(kRootfsBytes, "90 Seconds");

    ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:" + std::to_string(forwarder.Port())));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return IdleAndJoined(); }, seconds(30))) << run.Transcript();
    Page().SetPackageSource(std::make_unique<TestSupport::MemoryUpdatePackage>(entries));

    // The interruption: a cut holds the instrument while the connections
    // go, so that none of its answers slips through; a kill is a crash.
    const auto interrupt = [&] {
        if (c.interruption == Interruption::kCut) {
            run.Signal(SIGSTOP);
            forwarder.Cut();
            run.Signal(SIGCONT);
        } else {
            run.Signal(SIGKILL);
        }
    };
    {
        std::unique_ptr<PartialFileWatcher> watcher;
        if (c.stage == Stage::kTransferring)
            watcher = std::make_unique<PartialFileWatcher>(staged / "rootfs.tgz", kRootfsBytes, interrupt);
        Page().buttonClicked(&Page().GetStartButton());
        if (c.stage == Stage::kValidating) {
            ASSERT_TRUE(RunMessageLoopUntil([this] {
                return Page().GetCurrentState() == SystemUpdateComponent::kValidating &&
                       Page().GetProgressBar().GetProgress() > 0.2;
            }, seconds(30)));
            interrupt();
        } else {
            ASSERT_TRUE(RunMessageLoopUntil([&] { return watcher->HasActed(); }, seconds(60))) << run.Transcript();
        }
        // The loss is seen and the run ends: IDLE, silently or with the
        // transfer's failure.
        ASSERT_TRUE(RunMessageLoopUntil([this] {
            return !Page().GetThread().isThreadRunning() && Page().GetCurrentState() == SystemUpdateComponent::kIdle;
        }, seconds(30)));
        // What the ended run posted (its box) is handled here.
        TestSupport::RunPendingMessages();
    }
    for (const auto& box : mApplication->boxes) {
        EXPECT_EQ(box.title, "System Update Failed");
        EXPECT_EQ(box.message, "File transfer failed");
    }
    if (c.interruption == Interruption::kKill) {
        const auto status = run.WaitForExit(seconds(10));
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << run.Transcript();
    } else {
        EXPECT_FALSE(run.HasEnded()) << run.Transcript();
    }
    // Nothing installed from the incomplete folder.
    EXPECT_EQ(Testing::ReadWholeFile(bootConfigPath), bootConfig);
    EXPECT_EQ(Testing::ReadWholeFile(record).find("reboot"), std::string::npos);
    std::error_code error;
    if (c.stage == Stage::kTransferring) {
        EXPECT_LT(std::filesystem::file_size(staged / "rootfs.tgz", error), kRootfsBytes);
    }

    // The instrument started again after a crash; the updater joins it by
    // itself, and the next run completes.
    if (c.interruption == Interruption::kKill) {
        ASSERT_TRUE(run.Restart()) << run.Transcript();
    }
    ASSERT_TRUE(RunMessageLoopUntil([this] { return IdleAndJoined(); }, seconds(60))) << run.Transcript();
    mApplication->boxes.clear();
    Page().SetHashPause(false);
    Page().buttonClicked(&Page().GetStartButton());
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kInstalling; },
                                    seconds(120)))
        << run.Transcript();
    EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
    const auto status = run.WaitForExit(seconds(30));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Transcript();
    EXPECT_NE(Testing::ReadWholeFile(record).find("reboot"), std::string::npos);
    std::map<std::string, std::string> expected;
    for (const TestSupport::PackageEntry& entry : entries)
        expected[entry.name.substr(entry.name.rfind('/') + 1)] = entry.bytes;
    std::map<std::string, std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(staged))
        written[entry.path().filename().string()] = Testing::ReadWholeFile(entry.path());
    EXPECT_TRUE(written == expected);
    ASSERT_TRUE(run.Restart()) << run.Transcript();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; },
                                    seconds(60)))
        << run.Transcript();
    EXPECT_EQ(Page().GetMessageLabel().getText(), "Update complete!");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkUpdateInterruptionTest,
    ::testing::Values(InterruptionCase{"ConnectionCutWhileValidating", Interruption::kCut, Stage::kValidating},
                      InterruptionCase{"ConnectionCutWhileTransferring", Interruption::kCut, Stage::kTransferring},
                      InterruptionCase{"InstrumentKilledWhileValidating", Interruption::kKill, Stage::kValidating},
                      InterruptionCase{"InstrumentKilledWhileTransferring", Interruption::kKill, Stage::kTransferring}),
    [](const ::testing::TestParamInfo<InterruptionCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Quorvane::Common
