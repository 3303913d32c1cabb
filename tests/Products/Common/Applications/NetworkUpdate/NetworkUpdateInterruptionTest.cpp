// The network update interrupted, against the real TovikSynth under the
// development boot, as `make run` starts it (its installed version older
// than the package's), the updater's application connected by address
// through a forwarder that can cut every connection or hold back the
// instrument's answers: the connection cut, the instrument killed, or the
// updater killed (SIGKILL; it runs in a process of its own then), while the
// package is checked, while its files are written, and once the start has
// been sent and not answered; and the instrument killed while its boot's
// recovery step installs. After each: nothing is installed from incomplete
// files (the version file and the boot configuration as they were, no
// reboot recorded), unless the start had reached the instrument with the
// complete folder, which then installs it and comes back with the package's
// version; the updater is back, joined, in IDLE (after its own kill, a new
// updater started with the address joins by itself); and a next run ends
// with "Update complete!".
//
// The moments: the check, slowed by its pause, is seen on the page (or in
// what the updater's process says); the transfer is caught by a watcher of
// the sandbox's update folder, which acts as soon as the first large file
// is partly written; the start in flight by the forwarder, which holds back
// what the instrument sends from the moment the start's request passed; the
// recovery step stops itself mid-install when the boot's environment asks it
// to (TOVIKBOOT_STOP_IN_RECOVERY).

#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/InstrumentRun.h"
#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/AvahiTestEnvironment.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/TestDisplay.h"
#include "TestSupport/Updater/UpdatePackages.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"
#include "core/API/Client/ScriptedServer/ConnectionForwarder.h"
#include "platform/DevBoot/RecoveryStandIn.h"
#include "tests/Products/Common/Applications/NetworkUpdate/NetworkUpdateFixture.h"

namespace Quorvane::Common {
namespace {

using TestSupport::RunMessageLoopUntil;
using std::chrono::seconds;

// Large enough that its writes (each chunk flushed to storage) take a while.
constexpr std::size_t kRootfsBytes = 24u << 20;
// A long estimate: the page's timer (the estimate + 12 s) must not end the
// wait before a restart on a loaded machine has joined again.
constexpr const char* kEstimate = "90 Seconds";
constexpr const char* kOldVersion = "2.0.0";

enum class Interruption { kCut, kInstrumentKilled, kUpdaterKilled };
enum class Stage { kValidating, kTransferring, kStartInFlight, kRecoveryInstalling };

struct InterruptionCase {
    const char* name;
    Interruption interruption;
    Stage stage;

    // The start reached the instrument with the complete folder: it
    // installs.
    bool Installs() const { return stage == Stage::kStartInFlight || stage == Stage::kRecoveryInstalling; }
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

// The program that the development boot runs (its child), 0 when none runs
// (the boot is in its recovery step, say).
pid_t ProgramOf(pid_t boot)
{
    std::ifstream children("/proc/" + std::to_string(boot) + "/task/" + std::to_string(boot) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

class NetworkUpdateInterruptionTest : public NetworkUpdateFixture<::testing::TestWithParam<InterruptionCase>> {
protected:
    void SetUp() override
    {
        // A killed updater runs in a process of its own on this display; the
        // one that follows it starts later.
        if (GetParam().interruption == Interruption::kUpdaterKilled)
            StartDisplay();
        else
            StartUpdater();
    }

    void TearDown() override
    {
        StopUpdater();
    }

    bool IdleAndJoined()
    {
        return mApplication != nullptr && Context().IsConnected() && !Page().GetThread().isThreadRunning() &&
               Page().GetCurrentState() == SystemUpdateComponent::kIdle && Page().GetStartButton().isVisible();
    }

    // TovikSynth under the development boot, its installed version the old
    // one; the recovery step stops mid-install when `stopInRecovery`.
    static std::unique_ptr<Testing::InstrumentRun> StartSupervised(const std::string& name, bool stopInRecovery)
    {
        std::map<std::string, std::string> environment{{"TOVIKSYNTH_SUPERVISE", "yes"}};
        if (stopInRecovery)
            environment[DevBoot::kStopInRecoveryVariable] = "yes";
        return std::make_unique<Testing::InstrumentRun>(
            name, false, environment, [](const std::filesystem::path& root) {
                std::filesystem::create_directories(root / "usr" / "Zarn");
                std::ofstream(root / "usr" / "Zarn" / "version") << kOldVersion << "\n";
            });
    }
};

TEST_P(NetworkUpdateInterruptionTest, NothingIsInstalledFromIncompleteFilesAndTheNextRunCompletes)
{
    const InterruptionCase& c = GetParam();
    std::unique_ptr<Testing::InstrumentRun> run =
        StartSupervised(std::string("update-interrupted-") + c.name, c.stage == Stage::kRecoveryInstalling);
    ASSERT_TRUE(run->Running()) << run->Transcript();
    Testing::ConnectionForwarder forwarder(run->Port());
    ASSERT_NE(forwarder.Port(), 0);
    const std::string address = "127.0.0.1:" + std::to_string(forwarder.Port());
    const std::filesystem::path root = run->SystemRoot();
    const std::filesystem::path bootConfigPath = root / "boot" / "config.txt";
    const std::filesystem::path versionPath = root / "usr" / "Zarn" / "version";
    const std::string bootConfig = Testing::ReadWholeFile(bootConfigPath);
    const std::filesystem::path record = root / "SystemRequests.log";
    const std::filesystem::path staged = root / "Updater" / "CurrentUpdater";
    const std::vector<TestSupport::PackageEntry> entries = TestSupport::StandardEntries(kRootfsBytes, kEstimate);

    // The updater: in this process, or in a process of its own that joins
    // by itself and presses Start once it is in IDLE.
    TestSupport::ChildProcess updater;
    const std::filesystem::path updaterLog = run->Sandbox() / "updater.log";
    if (c.interruption == Interruption::kUpdaterKilled) {
        ASSERT_TRUE(updater.Start({NETWORK_UPDATE_UPDATER_PROCESS_PATH, address, std::to_string(kRootfsBytes), kEstimate},
                                  updaterLog.string()));
    } else {
        ASSERT_TRUE(mApplication->ConnectToAddress(address));
        ASSERT_TRUE(RunMessageLoopUntil([this] { return IdleAndJoined(); }, seconds(30))) << run->Transcript();
        Page().SetPackageSource(std::make_unique<TestSupport::MemoryUpdatePackage>(entries));
    }

    // The interruption. A cut holds the instrument's program while the
    // connections go, so that none of its answers slips through; a kill is a
    // crash (of the program, or of the boot in its recovery step).
    const auto interrupt = [&] {
        switch (c.interruption) {
        case Interruption::kCut: {
            const pid_t program = ProgramOf(run->Pid());
            if (program > 0)
                ::kill(program, SIGSTOP);
            forwarder.Cut();
            if (program > 0)
                ::kill(program, SIGCONT);
            break;
        }
        case Interruption::kInstrumentKilled: {
            const pid_t program = ProgramOf(run->Pid());
            ::kill(program > 0 ? program : run->Pid(), SIGKILL);
            break;
        }
        case Interruption::kUpdaterKilled:
            updater.Signal(SIGKILL);
            break;
        }
    };
    const auto started = [&] {
        return c.interruption == Interruption::kUpdaterKilled ? updater.WaitForLog("updater: joined", seconds(60))
                                                               : true;
    };
    {
        std::unique_ptr<PartialFileWatcher> watcher;
        if (c.stage == Stage::kTransferring)
            watcher = std::make_unique<PartialFileWatcher>(staged / "rootfs.tgz", kRootfsBytes, interrupt);
        if (c.stage == Stage::kStartInFlight)
            forwarder.HoldRepliesOnceClientSends("StartSystemUpdate");
        if (c.interruption != Interruption::kUpdaterKilled)
            Page().buttonClicked(&Page().GetStartButton());
        ASSERT_TRUE(started()) << updater.Log();
        switch (c.stage) {
        case Stage::kValidating:
            if (c.interruption == Interruption::kUpdaterKilled) {
                ASSERT_TRUE(updater.WaitForLog("updater: state 1", seconds(30))) << updater.Log();
            } else {
                ASSERT_TRUE(RunMessageLoopUntil([this] {
                    return Page().GetCurrentState() == SystemUpdateComponent::kValidating &&
                           Page().GetProgressBar().GetProgress() > 0.2;
                }, seconds(30)));
            }
            interrupt();
            break;
        case Stage::kTransferring:
            ASSERT_TRUE(RunMessageLoopUntil([&] { return watcher->HasActed(); }, seconds(90)))
                << run->Transcript() << updater.Log();
            break;
        case Stage::kStartInFlight:
            ASSERT_TRUE(RunMessageLoopUntil([&] { return forwarder.AreRepliesHeld(); }, seconds(120)))
                << run->Transcript() << updater.Log();
            interrupt();
            break;
        case Stage::kRecoveryInstalling:
            ASSERT_TRUE(RunMessageLoopUntil([&] { return run->Out().find("Recovery: stopped mid-install") != std::string::npos; },
                                            seconds(120)))
                << run->Transcript();
            interrupt();
            break;
        }
        if (c.interruption == Interruption::kUpdaterKilled) {
            // Gone for good; a new updater, given the address, joins by
            // itself (while the instrument may be restarting).
            ASSERT_TRUE(RunMessageLoopUntil([&] { return !updater.IsRunning(); }, seconds(10)));
            StartUpdater(juce::String("--connect ") + address);
            ASSERT_NE(mApplication, nullptr);
        } else if (!c.Installs()) {
            // The loss is seen and the run ends: IDLE, silently or with the
            // transfer's failure.
            ASSERT_TRUE(RunMessageLoopUntil([this] {
                return !Page().GetThread().isThreadRunning() &&
                       Page().GetCurrentState() == SystemUpdateComponent::kIdle;
            }, seconds(30)));
        }
    }

    // The instrument: still running, or killed; a boot killed in its
    // recovery step had installed part of the update (the firmware), not
    // its version, and left the update's boot lines on, so that the next
    // boot installs it again.
    if (c.interruption == Interruption::kInstrumentKilled) {
        ASSERT_TRUE(RunMessageLoopUntil([&] { return run->HasEnded(); }, seconds(10))) << run->Transcript();
        const auto status = run->WaitForExit(seconds(0));
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << run->Transcript();
        if (c.stage == Stage::kRecoveryInstalling) {
            EXPECT_EQ(Testing::ReadWholeFile(versionPath), std::string(kOldVersion) + "\n");
            EXPECT_NE(Testing::ReadWholeFile(bootConfigPath), bootConfig);
            run->SetEnvironment(DevBoot::kStopInRecoveryVariable, std::nullopt);
        }
        ASSERT_TRUE(run->Restart()) << run->Transcript();
    } else {
        EXPECT_FALSE(run->HasEnded()) << run->Transcript();
    }
    if (c.Installs()) {
        // The start reached the instrument with the complete folder: it
        // installed it and came back with the package's version.
        ASSERT_TRUE(RunMessageLoopUntil([&] {
            const std::string out = run->Out();
            const std::size_t installed = out.rfind("Recovery: installed version 2.1.0");
            return installed != std::string::npos && out.find(Testing::InstrumentRun::kLoaded, installed) != std::string::npos;
        }, seconds(120))) << run->Transcript();
        EXPECT_EQ(Testing::ReadWholeFile(versionPath), "2.1.0\n");
        EXPECT_NE(Testing::ReadWholeFile(record).find("reboot"), std::string::npos);
    } else {
        // Nothing installed from the incomplete folder.
        EXPECT_EQ(Testing::ReadWholeFile(versionPath), std::string(kOldVersion) + "\n");
        EXPECT_EQ(Testing::ReadWholeFile(record).find("reboot"), std::string::npos);
        if (c.stage == Stage::kTransferring) {
            std::error_code error;
            EXPECT_LT(std::filesystem::file_size(staged / "rootfs.tgz", error), kRootfsBytes);
        }
    }
    EXPECT_EQ(Testing::ReadWholeFile(bootConfigPath), bootConfig);

    // The updater is back: after its own kill a new one, given the address,
    // joins by itself; one that waited for an installing instrument saw it
    // back with the package's version.
    if (c.interruption != Interruption::kUpdaterKilled && c.Installs()) {
        ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; },
                                        seconds(60)))
            << "state " << Page().GetCurrentState() << "\n" << run->Transcript();
        EXPECT_EQ(Page().GetMessageLabel().getText(), "Update complete!");
        Page().ResetToIdle();
    }
    ASSERT_TRUE(RunMessageLoopUntil([this] { return IdleAndJoined(); }, seconds(60))) << run->Transcript();
    // What the interrupted run posted before its thread ended (its box) is
    // handled now, not during the next run.
    TestSupport::RunPendingMessages();
    for (const auto& box : mApplication->boxes) {
        EXPECT_EQ(box.title, "System Update Failed");
        EXPECT_EQ(box.message, "File transfer failed");
    }

    // The next run completes: the instrument installs the checked package,
    // restarts under its boot and is joined again with its version.
    mApplication->boxes.clear();
    Page().SetPackageSource(std::make_unique<TestSupport::MemoryUpdatePackage>(entries));
    Page().SetHashPause(false);
    const std::size_t boots = Count(run->Out(), "Recovery: installed version 2.1.0");
    Page().buttonClicked(&Page().GetStartButton());
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; },
                                    seconds(150)))
        << "state " << Page().GetCurrentState() << "\n" << run->Transcript();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !Page().isUpdatePending(); }));
    EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
    EXPECT_EQ(Page().GetMessageLabel().getText(), "Update complete!") << run->Transcript();
    EXPECT_EQ(Page().GetCurrentVersionLabel().getText(), "Current version: 2.1.0");
    EXPECT_EQ(Count(run->Out(), "Recovery: installed version 2.1.0"), boots + 1) << run->Transcript();
    EXPECT_EQ(Testing::ReadWholeFile(versionPath), "2.1.0\n");
    EXPECT_EQ(Testing::ReadWholeFile(bootConfigPath), bootConfig);
    std::map<std::string, std::string> expected;
    for (const TestSupport::PackageEntry& entry : entries)
        expected[entry.name.substr(entry.name.rfind('/') + 1)] = entry.bytes;
    std::map<std::string, std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(staged))
        written[entry.path().filename().string()] = Testing::ReadWholeFile(entry.path());
    EXPECT_TRUE(written == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkUpdateInterruptionTest,
    ::testing::Values(
        InterruptionCase{"ConnectionCutWhileValidating", Interruption::kCut, Stage::kValidating},
        InterruptionCase{"ConnectionCutWhileTransferring", Interruption::kCut, Stage::kTransferring},
        InterruptionCase{"ConnectionCutWhileTheStartIsInFlight", Interruption::kCut, Stage::kStartInFlight},
        InterruptionCase{"InstrumentKilledWhileValidating", Interruption::kInstrumentKilled, Stage::kValidating},
        InterruptionCase{"InstrumentKilledWhileTransferring", Interruption::kInstrumentKilled, Stage::kTransferring},
        InterruptionCase{"InstrumentKilledWhileItsRecoveryInstalls", Interruption::kInstrumentKilled,
                         Stage::kRecoveryInstalling},
        InterruptionCase{"UpdaterKilledWhileValidating", Interruption::kUpdaterKilled, Stage::kValidating},
        InterruptionCase{"UpdaterKilledWhileTransferring", Interruption::kUpdaterKilled, Stage::kTransferring},
        InterruptionCase{"UpdaterKilledAfterTheStartWasSent", Interruption::kUpdaterKilled, Stage::kStartInFlight}),
    [](const ::testing::TestParamInfo<InterruptionCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Quorvane::Common
