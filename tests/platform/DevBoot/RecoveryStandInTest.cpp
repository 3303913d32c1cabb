#include "platform/DevBoot/RecoveryStandIn.h"

#include "System/InstallInfoListing.h"
#include "System/InstalledVersion.h"
#include "System/Md5.h"
#include "System/SystemUtil.h"
#include "core/System/SandboxTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::DevBoot::RecoveryTests {
namespace {

using Testing::ReadText;
using Testing::WriteText;

// The two lines that start the recovery when they stand in the configuration without a leading
// '#'.
const BootLines kLines{"initramfs scriptexecute.img", "kernel=\"kernel.img\""};
// The boot configuration as scripts/run-dev.sh lays it out.
constexpr const char* kInactive = "dtoverlay=dwc2\n#initramfs scriptexecute.img\n#kernel=\"kernel.img\"\n";

// The MD5 of the bytes as text, in the form the listing carries after a file's name.
std::string Digest(const std::string& bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    unsigned char digest[Md5::kDigestSize];
    md5.Final(digest);
    return DigestText(digest);
}

// One file line of install.info: the name, exactly one blank, the digest and a line feed.
// Computing the digest from the content keeps listing and files in step when a content is edited.
std::string Line(const std::string& name, const std::string& bytes) { return name + " " + Digest(bytes) + "\n"; }

// The update's boot lines made active as the trigger makes them.
std::string Activated(const std::string& config)
{
    // ApplyBootLines needs somewhere to report to; the tests look at the resulting text instead.
    bool found = false;
    return SystemUtil::ApplyBootLines(config, kLines.initramfs, kLines.kernel, found);
}

const std::string kRootfs = "root file system archive";
// The length is given because the text holds a zero byte after its first 15 characters, where a
// plain C string would end: 15 + 1 + 6 = 22. It shows that firmware is copied as bytes and not as
// text.
const std::string kPanel = std::string("panel firmware \0 bytes", 22);
const std::string kKeys = "key scanner firmware";
const std::string kHeader = "VERSION 2.1.0\nTIME_EST 5 Seconds\n";
// These constants are initialized from top to bottom, so the listing has to follow the contents it
// digests, and the complete folder has to follow the listing.
const std::string kListing = kHeader + Line("rootfs.tgz", kRootfs) + Line("Tessaloom_Panel0Firmware.bin", kPanel) +
                             Line("Tessaloom_KeyScannerFirmware.bin", kKeys);
const std::map<std::string, std::string> kComplete{
    {"install.info", kListing},
    {"rootfs.tgz", kRootfs},
    {"Tessaloom_Panel0Firmware.bin", kPanel},
    {"Tessaloom_KeyScannerFirmware.bin", kKeys}};

class RecoveryTest : public Testing::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        mConfig = Real(SystemPaths::kBootConfig);
        mFolder = Real(kStagedUpdateFolder);
        mFirmware = Real(SystemPaths::kFirmwareFolder);
        // Made empty before the run: an installation is seen by the files that appear here, and
        // listing a missing folder would throw.
        std::filesystem::create_directories(mFirmware);
        // Differs from the staged 2.1.0, so the file tells afterwards whether an installation took
        // place.
        WriteText(Real(InstalledVersion::kFile), "2.0.0\n");
    }

    // Stages `files` (a null content: a folder of that name).
    void Stage(const std::map<std::string, std::optional<std::string>>& files)
    {
        // Made even when the map is empty, which then stages a folder without files.
        std::filesystem::create_directories(mFolder);
        for (const auto& [name, content] : files) {
            if (content)
                WriteText(mFolder / name, *content);
            else
                std::filesystem::create_directories(mFolder / name);
        }
    }

    // Captures the output of this one run; both texts are replaced at the next call, so a test
    // checks them before it runs again.
    RecoveryResult Run()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        RecoveryResult result = RunRecovery(kLines);
        mOut = testing::internal::GetCapturedStdout();
        mErr = testing::internal::GetCapturedStderr();
        return result;
    }

    std::vector<std::string> FirmwareFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mFirmware))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path mConfig, mFolder, mFirmware;
    std::string mOut, mErr;
};

TEST_F(RecoveryTest, ACompleteFolderIsInstalledAndTheNextBootIsANormalOne)
{
    std::map<std::string, std::optional<std::string>> files(kComplete.begin(), kComplete.end());
    files["notes.txt"] = "not listed";
    Stage(files);
    WriteText(mConfig, Activated(kInactive));
    // Makes sure that the activation changed the text. Without this, finding the inactive text
    // after the run would prove nothing.
    ASSERT_NE(ReadText(mConfig), kInactive);

    const RecoveryResult result = Run();
    EXPECT_EQ(result.outcome, RecoveryOutcome::kInstalled) << result.text << mErr;
    EXPECT_EQ(result.version, "2.1.0");
    EXPECT_EQ(ReadText(Real(InstalledVersion::kFile)), "2.1.0\n");
    // The argument differs from the file's content, so the result shows that the installed file is
    // what counts.
    EXPECT_EQ(InstalledVersion::Get("2.1.0-built-in"), "2.1.0");
    // The firmware where the program flashes it from, byte for byte; the
    // archive and unlisted files stay where they were.
    EXPECT_EQ(FirmwareFiles(), (std::vector<std::string>{"Tessaloom_KeyScannerFirmware.bin", "Tessaloom_Panel0Firmware.bin"}));
    EXPECT_EQ(ReadText(mFirmware / "Tessaloom_Panel0Firmware.bin"), kPanel);
    EXPECT_EQ(ReadText(mFirmware / "Tessaloom_KeyScannerFirmware.bin"), kKeys);
    EXPECT_EQ(ReadText(mConfig), kInactive);
    EXPECT_NE(mOut.find("Recovery: installed version 2.1.0"), std::string::npos) << mOut;
    EXPECT_EQ(mErr, "");

    // The next boot finds nothing to do.
    WriteText(Real(InstalledVersion::kFile), "2.0.0\n");
    EXPECT_EQ(Run().outcome, RecoveryOutcome::kNormalBoot);
    EXPECT_EQ(ReadText(Real(InstalledVersion::kFile)), "2.0.0\n");
    EXPECT_EQ(mOut, "");
}

TEST_F(RecoveryTest, AnInactiveOrMissingConfigurationInstallsNothing)
{
    // The folder could be installed as it is, so the configuration alone decides that nothing
    // happens.
    Stage({kComplete.begin(), kComplete.end()});
    for (const std::optional<std::string>& config :
         {std::optional<std::string>(kInactive), std::optional<std::string>("# initramfs scriptexecute.img\n"),
          std::optional<std::string>()}) {
        std::error_code error;
        // Removes the configuration of the pass before. The error code form does not throw, and a
        // file that is not there is no failure.
        std::filesystem::remove(mConfig, error);
        if (config)
            WriteText(mConfig, *config);
        EXPECT_EQ(Run().outcome, RecoveryOutcome::kNormalBoot) << (config ? *config : "no configuration");
        EXPECT_EQ(ReadText(Real(InstalledVersion::kFile)), "2.0.0\n");
        EXPECT_TRUE(FirmwareFiles().empty());
        EXPECT_EQ(config ? ReadText(mConfig) : "", config ? *config : "");
    }
}

// A staged folder that is not complete installs nothing: the version and
// the firmware folder stay, an "ERROR: " line names the defect, and the boot
// configuration is restored so that the old program starts.
struct RefusedFolderCase {
    const char* name;
    // As in Stage, an entry without content stands for a folder of that name.
    std::map<std::string, std::optional<std::string>> files;
    // A part of the expected message, searched for in the result's text.
    const char* defect;
};

class RefusedFolderTest : public RecoveryTest, public ::testing::WithParamInterface<RefusedFolderCase> {};

TEST_P(RefusedFolderTest, NothingIsInstalledAndTheOldProgramBoots)
{
    const RefusedFolderCase& folder = GetParam();
    Stage(folder.files);
    WriteText(mConfig, Activated(kInactive));

    const RecoveryResult result = Run();
    EXPECT_EQ(result.outcome, RecoveryOutcome::kRefused);
    EXPECT_NE(result.text.find(folder.defect), std::string::npos) << result.text;
    // The line on the error stream has to carry the same text as the result, behind its prefix.
    EXPECT_NE(mErr.find(std::string("ERROR: Recovery: ") + result.text), std::string::npos) << mErr;
    EXPECT_NE(mErr.find("nothing installed"), std::string::npos) << mErr;
    EXPECT_EQ(ReadText(Real(InstalledVersion::kFile)), "2.0.0\n");
    EXPECT_TRUE(FirmwareFiles().empty());
    // A refusal also has to undo the activation, or the next boot would run the recovery again
    // instead of the old program.
    EXPECT_EQ(ReadText(mConfig), kInactive);
}

// The complete folder with one entry replaced, or added if the name is new, so that a case differs
// from an installable folder in one place.
std::map<std::string, std::optional<std::string>> With(const std::string& name, std::optional<std::string> content)
{
    std::map<std::string, std::optional<std::string>> files(kComplete.begin(), kComplete.end());
    files[name] = std::move(content);
    return files;
}

// The complete folder with one entry left out; the listing still names the file unless it is the
// listing itself.
std::map<std::string, std::optional<std::string>> Without(const std::string& name)
{
    std::map<std::string, std::optional<std::string>> files(kComplete.begin(), kComplete.end());
    files.erase(name);
    return files;
}

// Each case breaks one rule. A file may be missing, changed, one byte short or a folder; a listing
// may have two blanks in a file line, no file lines, no time estimate, a blank within the version
// or a name that climbs out with "../". In the last group the listing itself is replaced, so the
// digests in it are computed for the case. The function at the end turns the case name into the
// test's name, so the names have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Folders, RefusedFolderTest,
    ::testing::Values(
        RefusedFolderCase{"NoFolder", {}, "install.info"},
        RefusedFolderCase{"NoInstallInfo", Without("install.info"), "install.info"},
        RefusedFolderCase{"AListedFileMissing", Without("rootfs.tgz"), "rootfs.tgz is missing"},
        RefusedFolderCase{"AFirmwareFileChanged", With("Tessaloom_Panel0Firmware.bin", "panel firmware, other"),
                          "Tessaloom_Panel0Firmware.bin does not match its digest"},
        RefusedFolderCase{"AListedFileShort", With("rootfs.tgz", kRootfs.substr(1)), "rootfs.tgz does not match"},
        RefusedFolderCase{"AFolderWhereAFileIsListed", With("rootfs.tgz", std::nullopt), "rootfs.tgz is not a plain file"},
        RefusedFolderCase{"AMalformedFileLine", With("install.info", kHeader + "rootfs.tgz  " + Digest(kRootfs) + "\n"),
                          "not a file line"},
        RefusedFolderCase{"NoFiles", With("install.info", kHeader), "lacks"},
        RefusedFolderCase{"NoTimeEstimate",
                          With("install.info", "VERSION 2.1.0\n" + Line("rootfs.tgz", kRootfs)), "lacks"},
        RefusedFolderCase{"AVersionWithABlank",
                          With("install.info", "VERSION 2.1.0 beta\nTIME_EST 5 Seconds\n" + Line("rootfs.tgz", kRootfs)),
                          "no usable version"},
        RefusedFolderCase{"ANameOutsideTheFolder",
                          With("install.info", kHeader + Line("../Tessaloom_Panel0Firmware.bin", kPanel)),
                          "outside the update folder"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecoveryBootLinesTest, RestoringUndoesTheTriggersActivation)
{
    // Three layouts of the same inactive lines: plain line feeds; carriage returns before the line
    // feeds and a further line after them; and a blank behind one '#' with no line feed at the
    // end.
    for (const std::string& config :
         {std::string(kInactive), std::string("#initramfs scriptexecute.img\r\n#kernel=\"kernel.img\"\r\ngpu_mem=64\n"),
          std::string("dtoverlay=dwc2\n# initramfs scriptexecute.img\n#kernel=\"kernel.img\"")}) {
        const std::string active = Activated(config);
        EXPECT_TRUE(StartsRecovery(active, kLines)) << active;
        EXPECT_FALSE(StartsRecovery(RestoreBootLines(active, kLines), kLines));
        // Every line ends with a line feed; the lines are the original's.
        std::string expected = config;
        // Drops the carriage returns. There is no step in the loop head because the erase moves
        // the line feed to the found position, from where the next search goes on: "a\r\nb"
        // becomes "a\nb" with the position still 1.
        for (std::size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos;)
            expected.erase(at, 1);
        // Reading the last character needs a text that is not empty, which holds for the three
        // layouts above.
        if (expected.back() != '\n')
            expected += '\n';
        // Activating drops the '#' together with its blank, and restoring puts back the '#' alone,
        // so "# initramfs" comes back as "#initramfs".
        if (expected.find("# initramfs") != std::string::npos)
            expected.replace(expected.find("# initramfs"), 2, "#");
        EXPECT_EQ(RestoreBootLines(active, kLines), expected) << config;
    }
    EXPECT_FALSE(StartsRecovery(kInactive, kLines));
    // With empty boot lines there is nothing to look for, so even a configuration with an active
    // line does not start the recovery.
    EXPECT_FALSE(StartsRecovery("initramfs scriptexecute.img", BootLines{}));
}

} // namespace
} // namespace Quorvane::DevBoot::RecoveryTests
