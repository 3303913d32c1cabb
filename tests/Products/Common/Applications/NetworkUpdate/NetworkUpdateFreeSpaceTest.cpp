// The free-space rule against the real TovikSynth whose whole sandbox lies
// on a small file system of its own: a tmpfs mounted in a mount namespace of
// this test's thread (which the instrument, started from it, inherits). The
// instrument reports its free user storage from that file system; a package
// that does not fit twice over is refused with the page's clear text before
// anything is written, and one that fits goes through to the instrument's
// accepted start. Without root (or where a mount namespace cannot be made)
// the test is skipped, saying why.

#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
#include "tests/Products/Common/Applications/NetworkUpdate/NetworkUpdateFixture.h"

namespace Quorvane::Common {
namespace {

using TestSupport::RunMessageLoopUntil;
using std::chrono::seconds;

constexpr const char* kNoSpace = "Not enough available storage space. For tips to free space, see manual.";
// The instrument keeps 100 MiB of its storage in reserve: on a file system
// of 112 MiB it reports about 9 MiB free once its sandbox is laid out.
constexpr const char* kFileSystemSize = "size=112m";
constexpr std::uint64_t kMiB = 1u << 20;

class NetworkUpdateFreeSpaceTest : public NetworkUpdateFixture<> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a tmpfs of the test's own needs root";
        // Namespaces belong to the thread: this one, which starts the
        // instrument, gets its own mounts; the rest of the process keeps the
        // machine's.
        if (::unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "no mount namespace can be made: " << std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "the mounts cannot be made private: " << std::strerror(errno);
        std::string pattern = (std::filesystem::temp_directory_path() / "update-free-space-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            GTEST_SKIP() << "no folder for the tmpfs: " << std::strerror(errno);
        mSmall = pattern;
        if (::mount("tmpfs", mSmall.c_str(), "tmpfs", 0, kFileSystemSize) != 0)
            GTEST_SKIP() << "no tmpfs can be mounted: " << std::strerror(errno);
        mMounted = true;
        if (const char* former = std::getenv("TMPDIR"))
            mFormerTemp = former;
        // The instrument's sandbox is made below the temporary folder.
        ::setenv("TMPDIR", mSmall.c_str(), 1);

        StartUpdater();
    }

    void TearDown() override
    {
        StopUpdater();
        if (mFormerTemp)
            ::setenv("TMPDIR", mFormerTemp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        if (mMounted)
            ::umount2(mSmall.c_str(), MNT_DETACH);
        if (!mSmall.empty())
            ::rmdir(mSmall.c_str());
    }


    std::string mSmall;
    bool mMounted = false;
    std::optional<std::string> mFormerTemp;
};

TEST_F(NetworkUpdateFreeSpaceTest, APackageThatDoesNotFitIsRefusedClearlyAndOneThatFitsGoesThrough)
{
    Testing::InstrumentRun run("update-free-space");
    ASSERT_TRUE(run.Running()) << run.Transcript();
    struct statfs where {};
    ASSERT_EQ(::statfs(run.SystemRoot().c_str(), &where), 0);
    ASSERT_EQ(where.f_type, static_cast<decltype(where.f_type)>(0x01021994)) << "the sandbox is not on the tmpfs";
    const std::string bootConfig = Testing::ReadWholeFile(run.SystemRoot() / "boot" / "config.txt");
    const std::filesystem::path staged = run.SystemRoot() / "Updater" / "CurrentUpdater";

    ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:" + std::to_string(run.Port())));
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }, seconds(30))) << run.Transcript();
    ASSERT_TRUE(RunMessageLoopUntil([this] {
        return Page().GetCurrentState() == SystemUpdateComponent::kIdle && Page().GetStartButton().isVisible();
    }, seconds(20)));
    Page().SetHashPause(false);

    // Twice 8 MiB does not fit in about 9: refused before anything is
    // written, the instrument untouched.
    Page().SetPackageSource(
        std::make_unique<TestSupport::MemoryUpdatePackage>(TestSupport::StandardEntries(8 * kMiB)));
    Page().buttonClicked(&Page().GetStartButton());
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !mApplication->boxes.empty(); }, seconds(60))) << run.Transcript();
    EXPECT_EQ(mApplication->boxes[0].title, "System Update Failed");
    EXPECT_EQ(mApplication->boxes[0].message, kNoSpace);
    ASSERT_TRUE(RunMessageLoopUntil([this] {
        return !Page().GetThread().isThreadRunning() && Page().GetCurrentState() == SystemUpdateComponent::kIdle;
    }));
    EXPECT_TRUE(!std::filesystem::exists(staged) || std::filesystem::is_empty(staged));
    EXPECT_EQ(Testing::ReadWholeFile(run.SystemRoot() / "boot" / "config.txt"), bootConfig);
    EXPECT_FALSE(run.HasEnded()) << run.Transcript();
    EXPECT_TRUE(Context().IsConnected());

    // Twice 1 MiB fits: written in full on the small file system, checked
    // and accepted by the instrument, which records its reboot and ends.
    mApplication->boxes.clear();
    const std::vector<TestSupport::PackageEntry> fits = TestSupport::StandardEntries(kMiB);
    Page().SetPackageSource(std::make_unique<TestSupport::MemoryUpdatePackage>(fits));
    Page().buttonClicked(&Page().GetStartButton());
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kInstalling; },
                                    seconds(60)))
        << run.Transcript();
    EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
    const auto status = run.WaitForExit(seconds(30));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Transcript();
    EXPECT_NE(run.Out().find("TriggerSoftwareUpdate: reboot"), std::string::npos) << run.Transcript();
    std::map<std::string, std::string> expected;
    for (const TestSupport::PackageEntry& entry : fits)
        expected[entry.name.substr(entry.name.rfind('/') + 1)] = entry.bytes;
    std::map<std::string, std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(staged))
        written[entry.path().filename().string()] = Testing::ReadWholeFile(entry.path());
    EXPECT_TRUE(written == expected);
}

} // namespace
} // namespace Quorvane::Common
