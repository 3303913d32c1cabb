/*
 * Checks how SystemUtil rewrites the USB gadget script and the boot configuration, triggers an
 * update, asks for reboot or power-off and looks up an interface address. Tables of input and
 * result text pin the rewriting rules first; the fixtures then run the same operations on files in
 * a sandbox, at paths taken from Real(). SystemUtilTest installs callbacks that append to vectors,
 * so a test sees what was asked of the machine without it happening. The update fixtures build on
 * that: they stage a folder, call TriggerSoftwareUpdate and compare the configuration, the
 * recorded requests and the message.
 */
#include "System/SystemUtil.h"

#include "core/System/SandboxTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace Quorvane {
namespace {

using Testing::ReadText;
using Testing::WriteText;

// These two lines are what SetUp hands to SetBootLines and what the table test passes to
// ApplyBootLines. The tables below spell them out again in their inputs and results, so a change
// here has to be made there too.
constexpr const char* kInitramfs = "initramfs scriptexecute.img";
constexpr const char* kKernel = "kernel=\"kernel.img\"";

// ---- USB gadget script -----------------------------------------------------

struct GadgetCase {
    const char* script;
    // 0 leaves ./network-rndis active and comments out ./network-ncm; 1 does the reverse.
    int mode;
    const char* rewritten;
};

class UsbGadgetRewriteTest : public ::testing::TestWithParam<GadgetCase> {};

TEST_P(UsbGadgetRewriteTest, NetworkLinesBecomeExactlyTheActiveOrCommentedForm)
{
    // The whole text is compared, so each row also pins which lines are left alone and how the
    // last line ends.
    EXPECT_EQ(SystemUtil::ApplyUsbGadgetMode(GetParam().script, GetParam().mode), GetParam().rewritten);
}

// In the first row, mode 0 takes the "#" off ./network-rndis and puts one before ./network-ncm,
// while "#!/bin/sh" passes through although it starts with the same sign. The last two rows hold
// the edges: text without a network line keeps its empty line and its "\r\n", and empty text stays
// empty instead of gaining a line feed.
INSTANTIATE_TEST_SUITE_P(
    Scripts, UsbGadgetRewriteTest,
    ::testing::Values(
        GadgetCase{"#!/bin/sh\ncd /etc/init.d/usb-gadget\n#./network-rndis\n./network-ncm\n", 0,
                   "#!/bin/sh\ncd /etc/init.d/usb-gadget\n./network-rndis\n#./network-ncm\n"},
        GadgetCase{"#!/bin/sh\n./network-rndis\n#./network-ncm\n", 1, "#!/bin/sh\n#./network-rndis\n./network-ncm\n"},
        // Indentation, comments after the command and repeated comment signs go.
        GadgetCase{"  ./network-rndis # usb\n##./network-ncm\n", 1, "#./network-rndis\n./network-ncm\n"},
        // A missing final line feed is added; other lines stay as they are.
        GadgetCase{"echo start\n./network-ncm", 0, "echo start\n#./network-ncm\n"},
        GadgetCase{"a\n\nb\r\n", 1, "a\n\nb\r\n"},
        GadgetCase{"", 0, ""}));

struct QueryCase {
    const char* script;
    // 1 is also the answer for a script with nothing commented out and for an empty one.
    int mode;
};

class UsbGadgetQueryTest : public ::testing::TestWithParam<QueryCase> {};

// The query goes by the commented network lines, not the active ones: a commented rndis line means
// 1, a commented ncm line means 0. With both commented the later one wins, so ncm followed by
// rndis gives 1 and the other order gives 0.
TEST_P(UsbGadgetQueryTest, TheLastCommentedLineDecides)
{
    EXPECT_EQ(SystemUtil::ParseUsbGadgetMode(GetParam().script), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Scripts, UsbGadgetQueryTest,
                         ::testing::Values(QueryCase{"#./network-rndis\n./network-ncm\n", 1},
                                           QueryCase{"./network-rndis\n#./network-ncm\n", 0},
                                           QueryCase{"#./network-ncm\n#./network-rndis\n", 1},
                                           QueryCase{"#./network-rndis\n#./network-ncm\n", 0},
                                           QueryCase{"./network-rndis\n./network-ncm\n", 1},
                                           QueryCase{"", 1}));

// The handler, the boot lines and the screen function are not members of the fixture but settings
// of SystemUtil, so they outlast a test unless TearDown takes them back.
class SystemUtilTest : public Testing::SandboxTest {
protected:
    void SetUp() override
    {
        // The sandbox is set up first here and taken down last in TearDown, so the SystemUtil
        // settings are made and cleared while it is in place.
        SandboxTest::SetUp();
        // Requests are kept in call order. Without a handler a power-off request would end the
        // test program, as the death test further down shows.
        SystemUtil::SetMachineRequestHandler([this](SystemUtil::MachineRequest request) { mRequests.push_back(request); });
        SystemUtil::SetBootLines(kInitramfs, kKernel);
        // Version and estimate are joined by "|" so that one string stands for one call: 2.1.0
        // with 75 Seconds is kept as "2.1.0|75 Seconds".
        SystemUtil::SetUpdateScreenFunction([this](const std::string& version, const std::string& estimate) {
            mScreen.push_back(version + "|" + estimate);
        });
    }
    void TearDown() override
    {
        // Both callbacks capture this, so they must be dropped before the fixture is destroyed; a
        // later call would otherwise write into a dead object.
        SystemUtil::SetMachineRequestHandler(nullptr);
        SystemUtil::SetUpdateScreenFunction(nullptr);
        SystemUtil::SetBootLines("", "");
        SandboxTest::TearDown();
    }

    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list. One level is listed, files and folders alike, and a folder that does not
    // exist makes the iterator throw.
    std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<SystemUtil::MachineRequest> mRequests;
    std::vector<std::string> mScreen;
};

TEST_F(SystemUtilTest, SetUsbGadgetModeRewritesTheScriptInPlaceKeepingItsMode)
{
    const auto script = Real(SystemPaths::kUsbGadgetScript);
    WriteText(script, "#!/bin/sh\n#./network-rndis\n./network-ncm\n");
    // 0754 has execute bits that a newly created text file does not get, so a rewrite that lost
    // the old permissions would show in the stat below.
    std::filesystem::permissions(script, std::filesystem::perms(0754));
    EXPECT_EQ(SystemUtil::GetUsbGadgetMode(), SystemUtil::kUsbGadgetModeNcm);

    ASSERT_TRUE(SystemUtil::SetUsbGadgetMode(SystemUtil::kUsbGadgetModeRndis));
    EXPECT_EQ(ReadText(script), "#!/bin/sh\n./network-rndis\n#./network-ncm\n");
    EXPECT_EQ(SystemUtil::GetUsbGadgetMode(), SystemUtil::kUsbGadgetModeRndis);
    struct stat status {};
    ASSERT_EQ(::stat(script.c_str(), &status), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0754u);
    // No temporary file is left beside it, and nothing went to "/tmp".
    EXPECT_EQ(FolderEntries(script.parent_path()), std::vector<std::string>{"configure"});
    EXPECT_FALSE(std::filesystem::exists(Real("/tmp/usbgadgetconfig.tmp")));

    // Switching back shows that the text just written can itself be parsed and rewritten.
    ASSERT_TRUE(SystemUtil::SetUsbGadgetMode(SystemUtil::kUsbGadgetModeNcm));
    EXPECT_EQ(SystemUtil::GetUsbGadgetMode(), SystemUtil::kUsbGadgetModeNcm);
}

TEST_F(SystemUtilTest, SetUsbGadgetModeFailsWithoutAScriptOrForAnUnknownMode)
{
    ::testing::internal::CaptureStderr();
    // No script has been written yet. Setting a mode fails, while the query falls back to 1, the
    // same answer as for an empty script.
    EXPECT_FALSE(SystemUtil::SetUsbGadgetMode(0));
    EXPECT_EQ(SystemUtil::GetUsbGadgetMode(), 1);

    const auto script = Real(SystemPaths::kUsbGadgetScript);
    WriteText(script, "./network-rndis\n#./network-ncm\n");
    // The script exists now, so it is the mode that is refused, and the file has to stay exactly
    // as it was.
    EXPECT_FALSE(SystemUtil::SetUsbGadgetMode(2));
    EXPECT_EQ(ReadText(script), "./network-rndis\n#./network-ncm\n");
    ::testing::internal::GetCapturedStderr();
}

TEST_F(SystemUtilTest, SetUsbGadgetModeFailsAndKeepsTheScriptWhenTheFolderIsReadOnly)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const auto script = Real(SystemPaths::kUsbGadgetScript);
    WriteText(script, "#./network-rndis\n./network-ncm\n");
    // The folder is made read-only, not the script. Creating or renaming an entry needs write
    // permission on the folder, so replacing the script through a temporary file fails here,
    // whereas writing into the existing file would still be allowed.
    std::filesystem::permissions(script.parent_path(), std::filesystem::perms(0555));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SystemUtil::SetUsbGadgetMode(0));
    ::testing::internal::GetCapturedStderr();
    // The permission has to come back, since the entries of a folder without it cannot be deleted
    // later.
    std::filesystem::permissions(script.parent_path(), std::filesystem::perms(0755));
    EXPECT_EQ(ReadText(script), "#./network-rndis\n./network-ncm\n");
}

// ---- boot configuration ------------------------------------------------------

struct BootCase {
    const char* config;
    const char* rewritten;
    // True where the configuration has an initramfs line, active or commented out; a kernel line
    // alone leaves it false.
    bool found;
};

class BootLinesTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootLinesTest, TheInitramfsLineIsActivatedAndTheKernelLineSet)
{
    bool found = false;
    // Both lines are passed as arguments, so this table needs neither the sandbox nor
    // SetBootLines.
    EXPECT_EQ(SystemUtil::ApplyBootLines(GetParam().config, kInitramfs, kKernel, found), GetParam().rewritten);
    EXPECT_EQ(found, GetParam().found);
}

// The first row only loses its two comment signs. In the second both lines are active already, one
// ending in "\r\n" and one in nothing, and both come out with a single "\n". The third shows that
// a kernel line is replaced as a whole: the space after the "#" and the trailing "old" go, and
// this happens even though found stays false.
INSTANTIATE_TEST_SUITE_P(
    Configs, BootLinesTest,
    ::testing::Values(BootCase{"dtoverlay=dwc2\n#initramfs scriptexecute.img\n#kernel=\"kernel.img\"\n",
                               "dtoverlay=dwc2\ninitramfs scriptexecute.img\nkernel=\"kernel.img\"\n", true},
                      BootCase{"initramfs scriptexecute.img\r\nkernel=\"kernel.img\"", "initramfs scriptexecute.img\nkernel=\"kernel.img\"\n",
                               true},
                      BootCase{"# kernel=\"kernel.img\" old\ngpu_mem=64\n", "kernel=\"kernel.img\"\ngpu_mem=64\n", false},
                      BootCase{"", "", false}));

// Both lines are present but commented out, so an accepted update changes this text and a refused
// one has to leave it equal to the constant.
constexpr const char* kConfig = "dtoverlay=dwc2\n#initramfs scriptexecute.img\n#kernel=\"kernel.img\"\n";

class SoftwareUpdateTest : public SystemUtilTest {
protected:
    void SetUp() override
    {
        // The base has to run first, because the paths and files below belong to the sandbox it
        // sets up.
        SystemUtilTest::SetUp();
        mConfig = Real(SystemPaths::kBootConfig);
        WriteText(mConfig, kConfig);
        mUpdater = Real("/Updater/CurrentUpdater");
        // The folder starts empty. Each test adds the install.info and the files it needs, and a
        // case without install.info still has a folder to pass.
        std::filesystem::create_directories(mUpdater);
    }

    std::filesystem::path mConfig;
    std::filesystem::path mUpdater;
};

TEST_F(SoftwareUpdateTest, ATriggeredUpdateRewritesTheBootConfigShowsTheScreenAndReboots)
{
    // The MD5 of "rootfs".
    WriteText(mUpdater / "rootfs.tgz", "rootfs");
    // After the version and the estimate comes one line for each file: its name, a single space
    // and its MD5 digest in hex.
    WriteText(mUpdater / "install.info", "VERSION 2.1.0\nTIME_EST 75 Seconds\nrootfs.tgz 307cfa551ed600e2db40b7885ce3ceda\n");
    std::string message;
    // Standard output is captured because the order of the printed lines is checked below.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SystemUtil::TriggerSoftwareUpdate(mUpdater.string(), message)) << message;
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(ReadText(mConfig), "dtoverlay=dwc2\ninitramfs scriptexecute.img\nkernel=\"kernel.img\"\n");
    // A single entry means that the rewrite left no temporary file beside the configuration.
    EXPECT_EQ(FolderEntries(mConfig.parent_path()), std::vector<std::string>{"config.txt"});
    EXPECT_EQ(mScreen, std::vector<std::string>{"2.1.0|75 Seconds"});
    EXPECT_EQ(mRequests, std::vector<SystemUtil::MachineRequest>{SystemUtil::MachineRequest::kReboot});
    // An accepted update remembers the folder it was given as the install source.
    EXPECT_EQ(SystemUtil::GetInstallSource(), mUpdater.string());
    // The screen comes before the reboot line, which comes before the reboot.
    const auto reboot = output.find("TriggerSoftwareUpdate: reboot");
    ASSERT_NE(reboot, std::string::npos) << output;
    // The search begins at the trigger's own line, which makes this a check of order: a
    // "SystemUtil::Reboot" printed only before that line would not be found.
    EXPECT_NE(output.find("SystemUtil::Reboot", reboot), std::string::npos) << output;
    // The development machine records what it did not do.
    const std::string record = ReadText(SystemPaths::GetRequestRecordFile());
    // The record is searched, not compared as a whole, so further entries in it do not matter
    // here.
    EXPECT_NE(record.find("mount /boot"), std::string::npos) << record;
    EXPECT_NE(record.find("reboot"), std::string::npos) << record;
}

struct FailureCase {
    const char* name;
    const char* installInfo;  // nullptr: no file
    const char* config;       // nullptr: no file
};

// SoftwareUpdateTest already brings the gtest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class SoftwareUpdateFailureTest : public SoftwareUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SoftwareUpdateFailureTest, AnUpdateThatCannotBeTriggeredReportsFalseAndChangesNothing)
{
    const FailureCase& failure = GetParam();
    // SetUp has written kConfig and left the folder without install.info, so for a null pointer
    // there is nothing to do here, while a null config means removing a file.
    if (failure.installInfo != nullptr)
        WriteText(mUpdater / "install.info", failure.installInfo);
    if (failure.config == nullptr)
        std::filesystem::remove(mConfig);
    else
        WriteText(mConfig, failure.config);

    std::string message;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SystemUtil::TriggerSoftwareUpdate(mUpdater.string(), message));
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    // The reason has to reach the caller in message and the log on standard error.
    EXPECT_FALSE(message.empty());
    EXPECT_NE(errors.find("ERROR: "), std::string::npos);
    EXPECT_TRUE(mRequests.empty());
    EXPECT_TRUE(mScreen.empty());
    // Where the case removed the configuration there is no text to compare.
    if (failure.config != nullptr) {
        EXPECT_EQ(ReadText(mConfig), failure.config);
    }
}

// EmptyVersion keeps the word VERSION without a value, which is refused just like a missing line.
// The name of each case becomes part of the test name, so it has to be unique and may not contain
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Failures, SoftwareUpdateFailureTest,
    ::testing::Values(FailureCase{"NoInstallInfo", nullptr, kConfig},
                      FailureCase{"NoVersion", "TIME_EST 75 Seconds\n", kConfig},
                      FailureCase{"EmptyVersion", "VERSION\nTIME_EST 75 Seconds\n", kConfig},
                      FailureCase{"NoTimeEstimate", "VERSION 2.1.0\n", kConfig},
                      FailureCase{"NoBootConfig", "VERSION 2.1.0\nTIME_EST 75 Seconds\n", nullptr},
                      FailureCase{"NoInitramfsLine", "VERSION 2.1.0\nTIME_EST 75 Seconds\n", "dtoverlay=dwc2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoftwareUpdateTest, UnknownBootLinesRefuseTheUpdate)
{
    WriteText(mUpdater / "install.info", "VERSION 2.1.0\nTIME_EST 75 Seconds\n");
    // Replaces the boot lines that SetUp installed; the configuration must then stay as SetUp
    // wrote it.
    SystemUtil::SetBootLines("", "");
    std::string message;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SystemUtil::TriggerSoftwareUpdate(mUpdater.string(), message));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadText(mConfig), kConfig);
}

// A staged folder that is not complete installs nothing: the text names the
// first defect and the boot configuration stays as it was.
struct StagedFolderCase {
    const char* name;
    const char* installInfo;
    // Files written beside install.info: name, then content; a content of
    // nullptr makes a folder of that name.
    std::vector<std::pair<const char*, const char*>> files;
    const char* defect;  // nullptr: the folder is complete
};

class StagedFolderTest : public SoftwareUpdateTest, public ::testing::WithParamInterface<StagedFolderCase> {};

// The MD5 digests of "rootfs" and "panel".
constexpr const char* kRootfsLine = "rootfs.tgz 307cfa551ed600e2db40b7885ce3ceda\n";
// The digests fit the contents "rootfs" and "panel", so a row that writes anything else into these
// files creates a mismatch.
constexpr const char* kPanelLine = "panel.bin f1e5d7a5fe13498abbdeb0f1f19136a8\n";

TEST_P(StagedFolderTest, OnlyACompleteFolderSetsUpTheInstall)
{
    const StagedFolderCase& staged = GetParam();
    WriteText(mUpdater / "install.info", staged.installInfo);
    for (const auto& [name, content] : staged.files) {
        if (content == nullptr)
            std::filesystem::create_directories(mUpdater / name);
        else
            WriteText(mUpdater / name, content);
    }
    std::string message;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The result is kept and both captures are closed before the first check, because gtest prints
    // its failure reports to standard output, where an open capture would swallow them.
    const bool accepted = SystemUtil::TriggerSoftwareUpdate(mUpdater.string(), message);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (staged.defect == nullptr) {
        EXPECT_TRUE(accepted) << message;
        EXPECT_EQ(mRequests.size(), 1u);
        // The checks below are for refused folders; an accepted one has had its configuration
        // rewritten and its reboot requested.
        return;
    }
    EXPECT_FALSE(accepted);
    // A search is enough, since the message may carry more text around the defect.
    EXPECT_NE(message.find(staged.defect), std::string::npos) << message;
    // An unchanged configuration, no request and no screen together show that the folder was
    // judged before the first lasting step of the update.
    EXPECT_EQ(ReadText(mConfig), kConfig);
    EXPECT_TRUE(mRequests.empty());
    EXPECT_TRUE(mScreen.empty());
}

// The rows keep plain pointers from c_str(), so these strings have to live as long as the suite,
// which temporaries inside the table would not. kHeader stands first because objects of one file
// are initialised in order and the others are built from it.
const std::string kHeader = "VERSION 2.1.0\nTIME_EST 75 Seconds\n";
const std::string kComplete = kHeader + kRootfsLine + kPanelLine;
const std::string kMalformed = kHeader + kRootfsLine + "panel.bin  f1e5d7a5fe13498abbdeb0f1f19136a8\n";
// The digest is that of kRootfsLine; what differs is the "../", which leads out of the update
// folder.
const std::string kOutside = kHeader + "../rootfs.tgz 307cfa551ed600e2db40b7885ce3ceda\n";

// "rootf" is shorter than the listed content, whereas "pane!" has the same length as "panel", so
// only the digest can tell them apart. The malformed row writes both files correctly, which leaves
// the line itself as the defect. Files and folders that install.info does not list, such as
// notes.txt and sub, do not stop an update.
INSTANTIATE_TEST_SUITE_P(
    Folders, StagedFolderTest,
    ::testing::Values(
        StagedFolderCase{"Complete", kComplete.c_str(), {{"rootfs.tgz", "rootfs"}, {"panel.bin", "panel"}}, nullptr},
        StagedFolderCase{"UnlistedFilesAreLeftAlone",
                         kComplete.c_str(),
                         {{"rootfs.tgz", "rootfs"}, {"panel.bin", "panel"}, {"notes.txt", "x"}, {"sub", nullptr}},
                         nullptr},
        StagedFolderCase{"AListedFileMissing", kComplete.c_str(), {{"rootfs.tgz", "rootfs"}}, "panel.bin is missing"},
        StagedFolderCase{"AListedFileShort",
                         kComplete.c_str(),
                         {{"rootfs.tgz", "rootf"}, {"panel.bin", "panel"}},
                         "rootfs.tgz does not match its digest"},
        StagedFolderCase{"AListedFileChanged",
                         kComplete.c_str(),
                         {{"rootfs.tgz", "rootfs"}, {"panel.bin", "pane!"}},
                         "panel.bin does not match its digest"},
        StagedFolderCase{"AFolderWhereAFileIsListed",
                         kComplete.c_str(),
                         {{"rootfs.tgz", nullptr}, {"panel.bin", "panel"}},
                         "rootfs.tgz is not a plain file"},
        StagedFolderCase{"AMalformedFileLine",
                         kMalformed.c_str(),
                         {{"rootfs.tgz", "rootfs"}, {"panel.bin", "panel"}},
                         "install.info line 4 is not a file line"},
        StagedFolderCase{"ANameOutsideTheFolder", kOutside.c_str(), {}, "outside the update folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture has no parameter, so GetParam must not be called
// here.
TEST_F(StagedFolderTest, NoInstallInfoIsRefusedByTheSameCheck)
{
    std::string message;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SystemUtil::TriggerSoftwareUpdate(mUpdater.string(), message));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("install.info"), std::string::npos) << message;
    EXPECT_EQ(ReadText(mConfig), kConfig);
}

// ---- reboot and power-off ------------------------------------------------------

TEST_F(SystemUtilTest, RebootAndPowerOffAreRecordedOnADevelopmentMachine)
{
    testing::internal::CaptureStdout();
    // With the handler from SetUp in place both calls return, so the test can go on to the second
    // request.
    EXPECT_TRUE(SystemUtil::PowerOff());
    EXPECT_TRUE(SystemUtil::Reboot());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("SystemUtil::PowerOff"), std::string::npos);
    EXPECT_NE(output.find("SystemUtil::Reboot"), std::string::npos);
    EXPECT_EQ(mRequests, (std::vector<SystemUtil::MachineRequest>{SystemUtil::MachineRequest::kPowerOff,
                                                                  SystemUtil::MachineRequest::kReboot}));
    // The second request adds a line to the record and does not replace the first.
    EXPECT_EQ(ReadText(SystemPaths::GetRequestRecordFile()), "poweroff\nreboot\n");
}

TEST_F(SystemUtilTest, WithoutAHandlerADevelopmentMachineEndsTheProgramInsteadOfPoweringOff)
{
    // Fork only: the child must write into this test's sandbox.
    GTEST_FLAG_SET(death_test_style, "fast");
    SystemUtil::SetMachineRequestHandler(nullptr);
    // The call runs in a forked child that has to exit with code 0; if PowerOff returned, the test
    // would fail. The parent carries on and finds the child's line in the record file.
    EXPECT_EXIT(SystemUtil::PowerOff(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadText(SystemPaths::GetRequestRecordFile()), "poweroff\n");
}

TEST(SystemUtilNamesTest, GadgetModeNames)
{
    EXPECT_STREQ(SystemUtil::GetUsbGadgetModeName(0), "RNDIS");
    EXPECT_STREQ(SystemUtil::GetUsbGadgetModeName(1), "NCM");
    // An unknown mode has to give a string and not a null pointer, which EXPECT_STREQ tells apart.
    EXPECT_STREQ(SystemUtil::GetUsbGadgetModeName(2), "");
}

TEST(SystemUtilAddressTest, TheLoopbackInterfaceHasItsAddress)
{
    std::string address;
    if (!SystemUtil::GetInterfaceAddress("lo", address))
        GTEST_SKIP() << "no loopback interface here";
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_FALSE(SystemUtil::GetInterfaceAddress("no-such-if0", address));
    EXPECT_TRUE(address.empty());
    // Linux limits an interface name to 15 characters and a null byte, so 40 characters cannot
    // name one and must be refused.
    EXPECT_FALSE(SystemUtil::GetInterfaceAddress(std::string(40, 'x'), address));
}

} // namespace
} // namespace Quorvane
