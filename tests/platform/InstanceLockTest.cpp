/*
 * Checks that a lock file keeps a second process out while the first holds it, and that failures
 * are told apart by their message. The rival has to be a real process, so it is forked and its
 * exit status carries the result back. Paths lie in a folder made for the test and removed after
 * it.
 */
#include "platform/InstanceLock.h"

#include "System/SystemPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace Quorvane::TovikPi {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFolder = fs::temp_directory_path() / ("lock-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mFolder);
        // The var/lock folders are not created here, so a successful Acquire also shows that it
        // makes missing parent folders.
        mPath = (mFolder / "var" / "lock" / "TovikSynth.lock").string();
    }
    void TearDown() override { fs::remove_all(mFolder); }

    // Exit status of a child process that tries to take the lock: 0 taken,
    // 1 refused as already running, 2 other failure.
    int TryInChild()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            InstanceLock lock;
            std::string message;
            // The child leaves by _exit, so it neither runs on into the remaining tests nor
            // flushes output buffers copied from the parent.
            if (lock.Acquire(mPath, message))
                ::_exit(0);
            ::_exit(message.find("already running") != std::string::npos ? 1 : 2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path mFolder;
    std::string mPath;
};

TEST_F(InstanceLockTest, SecondProcessIsRefusedWhileTheFirstHoldsTheLock)
{
    InstanceLock lock;
    std::string message;
    ASSERT_TRUE(lock.Acquire(mPath, message)) << message;
    EXPECT_TRUE(lock.IsHeld());
    std::ifstream in(mPath);
    int pid = 0;
    in >> pid;
    EXPECT_EQ(pid, ::getpid());
    EXPECT_EQ(TryInChild(), 1);
    EXPECT_TRUE(lock.IsHeld());  // the first goes on
    lock.Release();
    EXPECT_EQ(TryInChild(), 0);
}

TEST_F(InstanceLockTest, LockFileGoesThroughTheSystemPathMapping)
{
    // The prefix is shared state. The checks below are EXPECT, not ASSERT, because a fatal failure
    // would return before the old prefix is put back.
    const std::string previous = SystemPaths::GetPrefix();
    SystemPaths::SetPrefix(mFolder.string());
    EXPECT_EQ(InstanceLock::GetDefaultPath(), (mFolder / "var" / "lock" / "TovikSynth.lock").string());
    InstanceLock lock;
    std::string message;
    // An empty path stands for the default one, so the file turns up at mPath.
    EXPECT_TRUE(lock.Acquire("", message)) << message;
    EXPECT_TRUE(fs::exists(mPath));
    SystemPaths::SetPrefix(previous);
}

TEST_F(InstanceLockTest, UnopenableLockFileIsReported)
{
    fs::create_directories(mPath);  // a folder where the file should be
    InstanceLock lock;
    std::string message;
    EXPECT_FALSE(lock.Acquire(mPath, message));
    EXPECT_NE(message.find("cannot open"), std::string::npos) << message;
    EXPECT_FALSE(lock.IsHeld());
}

} // namespace
} // namespace Quorvane::TovikPi
