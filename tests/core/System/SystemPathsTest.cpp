/*
 * Checks how system paths are moved below a configurable prefix, and that they stay as they are
 * without one. The prefix is shared by the whole process, so the fixture saves it before each test
 * and restores it afterwards; the tests can then set it freely.
 */
#include "System/SystemPaths.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

class SystemPathsTest : public ::testing::Test {
protected:
    void SetUp() override { mPrevious = SystemPaths::GetPrefix(); }
    void TearDown() override { SystemPaths::SetPrefix(mPrevious); }
    std::string mPrevious;
};

TEST_F(SystemPathsTest, WithoutAPrefixPathsAreUsedAsTheyStand)
{
    SystemPaths::SetPrefix("");
    EXPECT_FALSE(SystemPaths::IsDevelopmentMachine());
    EXPECT_EQ(SystemPaths::Map(SystemPaths::kBootConfig), "/boot/config.txt");
    EXPECT_EQ(SystemPaths::Map(SystemPaths::kFirmwareFolder), "/usr/Zarn/firmware/");
    EXPECT_EQ(SystemPaths::GetRequestRecordFile(), "");
    // A lone slash counts as no prefix, since it would not move any path.
    SystemPaths::SetPrefix("/");
    EXPECT_FALSE(SystemPaths::IsDevelopmentMachine());
}

TEST_F(SystemPathsTest, APrefixMovesEverySystemPathBelowIt)
{
    SystemPaths::SetPrefix("/tmp/sandbox/");
    EXPECT_TRUE(SystemPaths::IsDevelopmentMachine());
    // The trailing slash is dropped, so joining it with "/etc/hostname" gives no double slash.
    EXPECT_EQ(SystemPaths::GetPrefix(), "/tmp/sandbox");
    EXPECT_EQ(SystemPaths::Map(SystemPaths::kUsbGadgetScript), "/tmp/sandbox/etc/init.d/usb-gadget/configure");
    EXPECT_EQ(SystemPaths::Map(SystemPaths::kLockFile), "/tmp/sandbox/var/lock/TovikSynth.lock");
    EXPECT_EQ(SystemPaths::Map(SystemPaths::kPowerOffProgram), "/tmp/sandbox/sbin/poweroff");
    EXPECT_EQ(SystemPaths::Map(SystemPaths::kHostnameFile), "/tmp/sandbox/etc/hostname");
    // A relative path gets the separating slash that it lacks.
    EXPECT_EQ(SystemPaths::Map("relative/file"), "/tmp/sandbox/relative/file");
    EXPECT_EQ(SystemPaths::GetRequestRecordFile(), "/tmp/sandbox/SystemRequests.log");
}

TEST_F(SystemPathsTest, MappingTwiceChangesNothing)
{
    SystemPaths::SetPrefix("/tmp/sandbox");
    const std::string once = SystemPaths::Map("/boot/config.txt");
    // A path already below the prefix is returned unchanged, so callers may map a path without
    // knowing whether it was mapped before.
    EXPECT_EQ(SystemPaths::Map(once), once);
    EXPECT_EQ(SystemPaths::Map("/tmp/sandbox"), "/tmp/sandbox");
    // Only whole components count as inside the prefix.
    EXPECT_EQ(SystemPaths::Map("/tmp/sandboxed"), "/tmp/sandbox/tmp/sandboxed");
}

} // namespace
} // namespace Quorvane
