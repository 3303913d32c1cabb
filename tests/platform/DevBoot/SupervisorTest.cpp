// The development boot (build/TovikBoot) from the outside: stand-in
// programs (shell scripts) record reboots, set up updates and end as the
// cases need; the supervisor starts them as `make run` starts TovikSynth.

#include "platform/DevBoot/Supervisor.h"

#include "System/InstallInfoListing.h"
#include "System/Md5.h"
#include "TestSupport/BuildPaths.h"
#include "TestSupport/ToolRun.h"
#include "core/System/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Quorvane::DevBoot::SupervisorTests {
namespace {

using Testing::ReadText;
using Testing::WriteText;

constexpr const char* kInactive = "dtoverlay=dwc2\n#initramfs scriptexecute.img\n#kernel=\"kernel.img\"\n";

std::string Digest(const std::string& bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    unsigned char digest[Md5::kDigestSize];
    md5.Final(digest);
    return DigestText(digest);
}

// What a program run under the supervisor does at each start, as a shell
// script: $n is the start's number, $root the sandbox system root.
constexpr const char* kPrologue = R"sh(root="$QUORVANE_SYSTEM_ROOT"
n=$(( $(cat "$root/starts" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$root/starts"
echo "start $n: version $(cat "$root/usr/Zarn/version" 2>/dev/null)"
)sh";
// What the program does when an update is accepted on a development
// machine: the boot lines made active, the reboot recorded, status 0.
constexpr const char* kSetUpUpdate = R"sh(printf 'dtoverlay=dwc2\ninitramfs scriptexecute.img\nkernel="kernel.img"\n' > "$root/boot/config.txt"
)sh";
constexpr const char* kReboot = R"sh(echo reboot >> "$root/SystemRequests.log"; exit 0
)sh";

struct BootCase {
    const char* name;
    std::string script;  // after kPrologue
    bool rebootRecordedBefore;
    int status;  // the supervisor's exit status, 128 + n for signal n
    int starts;
    std::vector<std::string> printed;
    const char* version;  // the installed version afterwards
};

class SupervisorTest : public ::testing::TestWithParam<BootCase> {
protected:
    void SetUp() override
    {
        mRoot = mSandbox.Path() / "system";
        WriteText(mRoot / "boot" / "config.txt", kInactive);
        WriteText(mRoot / "usr" / "Zarn" / "version", "2.0.0\n");
        // A complete update staged as the updater leaves it.
        const std::string rootfs = "root file system archive";
        const std::string panel = "panel firmware";
        WriteText(mRoot / "Updater" / "CurrentUpdater" / "install.info",
                  "VERSION 2.1.0\nTIME_EST 5 Seconds\nrootfs.tgz " + Digest(rootfs) + "\nTessaloom_Panel0Firmware.bin " +
                      Digest(panel) + "\n");
        WriteText(mRoot / "Updater" / "CurrentUpdater" / "rootfs.tgz", rootfs);
        WriteText(mRoot / "Updater" / "CurrentUpdater" / "Tessaloom_Panel0Firmware.bin", panel);
    }

    // The supervisor on `script`; its output and, last, "end=<status>".
    TestSupport::ToolRun Boot(const std::string& script, const std::string& shellAround = "\"$@\"; echo \"end=$?\"")
    {
        const std::filesystem::path program = mSandbox.Path() / "program.sh";
        WriteText(program, "#!/bin/bash\n" + std::string(kPrologue) + script);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const std::string boot = std::string(TestSupport::BuildPaths::BinaryRoot()) + "/TovikBoot";
        return TestSupport::RunTool({"env", "QUORVANE_SYSTEM_ROOT=" + mRoot.string(), "bash", "-c", shellAround, "bash",
                                     boot, program.string()},
                                    "/dev/null", true, std::chrono::seconds(60));
    }

    Testing::TemporaryFolder mSandbox;
    std::filesystem::path mRoot;
};

TEST_P(SupervisorTest, TheProgramIsStartedAgainOnlyAfterARecordedReboot)
{
    const BootCase& boot = GetParam();
    if (boot.rebootRecordedBefore)
        WriteText(mRoot / "SystemRequests.log", "mount /boot\nreboot\n");
    const TestSupport::ToolRun run = Boot(boot.script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("end=" + std::to_string(boot.status) + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(ReadText(mRoot / "starts"), std::to_string(boot.starts) + "\n") << run.output;
    for (const std::string& text : boot.printed)
        EXPECT_NE(run.output.find(text), std::string::npos) << text << " not in\n" << run.output;
    EXPECT_EQ(ReadText(mRoot / "usr" / "Zarn" / "version"), std::string(boot.version) + "\n");
    // Whatever happened, the boot lines are inactive again.
    if (boot.starts > 1) {
        EXPECT_EQ(ReadText(mRoot / "boot" / "config.txt"), kInactive);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SupervisorTest,
    ::testing::Values(
        BootCase{"AnAcceptedUpdateIsInstalledBeforeTheNextStart",
                 std::string("if [ $n = 1 ]; then\n") + kSetUpUpdate + kReboot + "fi\nexit 7\n",
                 false,
                 7,
                 2,
                 {"start 1: version 2.0.0", "Supervisor: the program ended with a reboot; booting again",
                  "Recovery: installed version 2.1.0", "start 2: version 2.1.0"},
                 "2.1.0"},
        BootCase{"AnUpdateChangedBeforeTheBootIsRefusedAndTheOldVersionStarts",
                 std::string("if [ $n = 1 ]; then\n") + kSetUpUpdate +
                     "echo changed >> \"$root/Updater/CurrentUpdater/rootfs.tgz\"\n" + kReboot + "fi\nexit 0\n",
                 false,
                 0,
                 2,
                 {"ERROR: Recovery: the update file rootfs.tgz does not match its digest", "nothing installed",
                  "start 2: version 2.0.0"},
                 "2.0.0"},
        BootCase{"AnEndWithoutARebootEndsTheSupervisorWithItsStatus", "exit 3\n", false, 3, 1, {}, "2.0.0"},
        BootCase{"ARebootRecordedBeforeTheStartDoesNotCount", "exit 0\n", true, 0, 1, {}, "2.0.0"},
        BootCase{"AProgramEndedByASignalEndsTheSupervisorByIt", "kill -TERM $$\n", false, 128 + SIGTERM, 1, {},
                 "2.0.0"},
        BootCase{"ARebootAtEveryStartIsBounded", kReboot, false, 1, SupervisorOptions{}.maxStarts,
                 {"ERROR: Supervisor: the program rebooted at each of its 16 starts"}, "2.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisorTest, ATerminationIsPassedOnAndNoStartFollows)
{
    // The program records a reboot when it is told to end, as the instrument
    // program does not; the supervisor still does not start it again.
    const TestSupport::ToolRun run =
        Boot("trap 'echo reboot >> \"$root/SystemRequests.log\"; echo terminated; exit 0' TERM\n"
             "touch \"$root/ready\"\nwhile :; do sleep 1 & wait $!; done\n",
             "\"$@\" & boot=$!\n"
             "while [ ! -e \"$QUORVANE_SYSTEM_ROOT/ready\" ]; do sleep 0.01; done\n"
             "kill -TERM $boot; wait $boot; echo \"end=$?\"");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("terminated"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("end=0\n"), std::string::npos) << run.output;
    EXPECT_EQ(ReadText(mRoot / "starts"), "1\n");
}

TEST_F(SupervisorTest, WithoutASandboxNothingStarts)
{
    const std::string boot = std::string(TestSupport::BuildPaths::BinaryRoot()) + "/TovikBoot";
    const TestSupport::ToolRun run =
        TestSupport::RunTool({"env", "-u", "QUORVANE_SYSTEM_ROOT", boot, "/bin/true"}, "/dev/null", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("development machines only"), std::string::npos) << run.output;
}

TEST(RebootRecordTest, OnlyAWholeRebootLineAtOrAfterTheStartCounts)
{
    EXPECT_TRUE(RecordsReboot("mount /boot\nreboot\n", 0));
    EXPECT_TRUE(RecordsReboot("reboot", 0));
    EXPECT_FALSE(RecordsReboot("reboot\nmount /boot\n", 7));
    EXPECT_TRUE(RecordsReboot("reboot\nmount /boot\nreboot\n", 7));
    EXPECT_FALSE(RecordsReboot("poweroff\nrebooted\n", 0));
    // A record shorter than at the start was replaced: all of it counts.
    EXPECT_TRUE(RecordsReboot("reboot\n", 100));
}

} // namespace
} // namespace Quorvane::DevBoot::SupervisorTests
