/*
 * Runs the whole installation against an emulated boot device, a fake volume and a listed archive,
 * and compares what reaches the volume, the page, the console and the flags. The fixture owns
 * these parts and joins them into an environment, from which each run builds one installer. A run
 * first boots the device, then waits for its volume, writes the files and flushes them. The tests
 * replace one part at a time to make a given step fail, or stop the run from a second thread.
 */
#include "Products/Common/Applications/Source/UsbBoot/UsbBootInstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootFlags.h"
#include "TestSupport/Updater/UsbBoot/EmulatedBootRom.h"
#include "TestSupport/Updater/UsbBoot/FakeBootVolume.h"
#include "TestSupport/Updater/UsbBoot/ListedArchiveExtractor.h"
#include "TestSupport/Updater/UsbBoot/RecordingBootPage.h"
#include "TestSupport/Updater/UsbBoot/RecordingConsole.h"
#include "TestSupport/Updater/UsbBoot/ShortTiming.h"

namespace Quorvane::Common {
namespace UsbBootInstallTests {

using TestSupport::EmulatedBootRom;
using Outcome = UsbBootInstall::Outcome;

const std::string kProduct = "tessaloom";
const std::string kUpdateSentence =
    "\nThe tessaloom will start the software update process.\nWhen the update is complete, the screen may go dark "
    "for about 12 seconds. The system will then restart automatically, ready to play.";

// Binary mode matters here, since the configuration is compared with its carriage returns in
// place.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Names are relative to the folder and include subfolders. They are sorted because directory
// iteration has no fixed order, which lets a test compare the whole content and so notice a file
// left over.
std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Shared parts for a run. The environment points at these members, and the page and flags keep
// what earlier runs recorded, so a test that runs twice needs a fresh page for its second set of
// checks.
class UsbBootInstallTest : public testing::Test {
protected:
    UsbBootInstallTest()
        : rom(RomSettings())
    {
        // The length is given because the image stands for binary data: two bytes, a space and
        // "recovery image" make 17.
        resources = {{"scriptexecute_img", std::string("\x1f\x8b recovery image", 17)},
                     {"config_txt", "initramfs scriptexecute.img\r\nkernel=\"kernel.img\"\r\n"},
                     {"bootRestore_zip", "PK archive"}};
    }

    // Static because the constructor calls it while the fixture's members are still being set up;
    // tests also use it to build further devices with the same requests.
    static EmulatedBootRom::Settings RomSettings()
    {
        EmulatedBootRom::Settings settings;
        settings.requests = EmulatedBootRom::LoadFirmware("start.elf");
        return settings;
    }

    // Holds pointers and references only, so the volume, the device and the fixture must outlive
    // every installer made from the result.
    UsbBootInstall::Environment MakeEnvironment(BootVolumes& volumes, UsbInterface& usb)
    {
        UsbBootInstall::Environment environment;
        environment.usb = &usb;
        environment.volumes = &volumes;
        environment.extractor = &extractor;
        // No value means that the resource is missing. Otherwise the view points into the string
        // held by the map, which must not be changed or removed while a run uses it.
        environment.resources = [this](const char* name) -> std::optional<std::string_view> {
            const auto found = resources.find(name);
            if (found == resources.end())
                return std::nullopt;
            return std::string_view(found->second);
        };
        environment.server.timing = TestSupport::ShortTiming();
        environment.server.temporaryFolder = temporary.GetPath();
        environment.server.console = &console;
        return environment;
    }

    Outcome Run(int task) { return Run(task, volume, rom); }

    // Takes the volume and device from the caller, while the page and flags stay the fixture's
    // own, where the test reads them after the run.
    Outcome Run(int task, BootVolumes& volumes, UsbInterface& usb)
    {
        const UsbBootInstall::Environment environment = MakeEnvironment(volumes, usb);
        UsbBootInstall install(environment, flags, page);
        return install.Run(task, kProduct);
    }

    // Gives the status texts after "USB Boot Complete.", leaving out that line itself and the ones
    // before it, which belong to the boot stage. When the line was never shown the result is
    // empty, so a comparison with expected texts fails.
    std::vector<std::string> WorkerTexts() const
    {
        std::vector<std::string> texts = page.GetStatusTexts();
        const auto start = std::find(texts.begin(), texts.end(), "USB Boot Complete.");
        return start == texts.end() ? std::vector<std::string>{} : std::vector<std::string>(start + 1, texts.end());
    }

    TestSupport::TemporaryFolder temporary;
    TestSupport::RecordingConsole console;
    TestSupport::RecordingBootPage page;
    TestSupport::FakeBootVolume volume;
    // The name with a trailing slash stands for a folder and has no content; it is listed ahead of
    // the file inside it.
    TestSupport::ListedArchiveExtractor extractor{{{"bootcode.bin", "boot"},
                                                   {"config.txt", "config"},
                                                   {"overlays/", ""},
                                                   {"overlays/dwc2.dtbo", "overlay"},
                                                   {"start.elf", "firmware"}}};
    EmulatedBootRom rom;
    std::map<std::string, std::string> resources;
    UsbBootFlags flags;
};

// The update writes the recovery image and the boot configuration equal to
// their resources, flushes and unmounts the volume and tells the user how
// the update goes on.
TEST_F(UsbBootInstallTest, UpdateWritesTheRecoveryImageAndTheBootConfiguration)
{
    ASSERT_EQ(Run(UsbBootInstall::kUpdate), Outcome::kFinished);
    EXPECT_EQ(ReadText(volume.GetRoot() / "scriptexecute.img"), resources["scriptexecute_img"]);
    EXPECT_EQ(ReadText(volume.GetRoot() / "config.txt"), resources["config_txt"]);
    // The list is exact, so a temporary file left on the volume would fail the test as surely as a
    // missing one.
    EXPECT_EQ(FolderNames(volume.GetRoot()), (std::vector<std::string>{"config.txt", "scriptexecute.img"}));
    // One flush in all, and for the root of the volume.
    EXPECT_EQ(volume.GetFlushes(), std::vector<std::filesystem::path>{volume.GetRoot()});
    EXPECT_TRUE(volume.IsUnmounted());

    EXPECT_EQ(WorkerTexts(), (std::vector<std::string>{"Target Device Connected, looking for mount point...",
                                                       "Mount point found...",
                                                       "Writing tessaloom updater file. Please wait...",
                                                       "Completed writing tessaloom updater file."}));
    EXPECT_EQ(page.GetFinished(), std::vector<std::string>{UsbBootInstall::Instructions(kProduct) + kUpdateSentence});
    EXPECT_TRUE(page.GetErrors().empty());
    EXPECT_TRUE(flags.finished);
    EXPECT_TRUE(flags.mountFound);
    EXPECT_EQ(flags.bootState, 4);
    EXPECT_TRUE(console.HasOut("mount disk is " + volume.GetRoot().string() + "\n"));
    // The run was given this folder for its temporary files and must leave nothing in it.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.GetPath()));
}

// The restore writes every entry of the archive, the folder included, and
// its final box has no sentence about the update.
TEST_F(UsbBootInstallTest, RestoreWritesEveryEntry)
{
    ASSERT_EQ(Run(UsbBootInstall::kRestore), Outcome::kFinished);
    // The names come from the extractor's list; the archive resource is just a short text.
    // "overlays" appears on its own because folders are listed too.
    EXPECT_EQ(FolderNames(volume.GetRoot()), (std::vector<std::string>{"bootcode.bin", "config.txt", "overlays",
                                                                       "overlays/dwc2.dtbo", "start.elf"}));
    EXPECT_EQ(ReadText(volume.GetRoot() / "overlays/dwc2.dtbo"), "overlay");
    EXPECT_EQ(WorkerTexts(), (std::vector<std::string>{"Target Device Connected, looking for mount point...",
                                                       "Mount point found...",
                                                       "Re-writing Boot Partition. Please wait...",
                                                       "Completed Re-writing the boot partition."}));
    EXPECT_EQ(page.GetFinished(), std::vector<std::string>{UsbBootInstall::Instructions(kProduct)});
    // The check above builds its expected text with the same function, so the wording is spelled
    // out once here.
    EXPECT_EQ(UsbBootInstall::Instructions(kProduct),
              "IMPORTANT: Physically disconnect the tessaloom power cable.\nYou may see a system message about a disk "
              "not being ejected properly. You can safely ignore this message.\nRe-connect the tessaloom power cable, "
              "and then turn on the tessaloom.");
    EXPECT_TRUE(volume.IsUnmounted());
}

// A restore that stops at a failed entry is an error naming the entry, not
// a success; what was written is flushed.
TEST_F(UsbBootInstallTest, ReportsAFailedRestoreEntry)
{
    // The second argument picks the entry that fails, counted from zero: 1 is "kernel.img", the
    // name expected in the error.
    TestSupport::ListedArchiveExtractor broken({{"bootcode.bin", "boot"}, {"kernel.img", "k"}, {"start.elf", "f"}}, 1);
    // Takes the usual environment and swaps the extractor. `broken` is held by pointer and so has
    // to live as long as the installer.
    const UsbBootInstall::Environment environment = [&] {
        UsbBootInstall::Environment e = MakeEnvironment(volume, rom);
        e.extractor = &broken;
        return e;
    }();
    UsbBootInstall install(environment, flags, page);
    ASSERT_EQ(install.Run(UsbBootInstall::kRestore, kProduct), Outcome::kError);
    EXPECT_EQ(page.GetErrors(),
              std::vector<std::string>{"Internal Error. Re-writing the boot partition failed at \"kernel.img\"."});
    EXPECT_TRUE(page.GetFinished().empty());
    const std::vector<std::string> texts = page.GetStatusTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Completed Re-writing the boot partition."), 0);
    EXPECT_TRUE(flags.finished);
    // A failure during writing still flushes once, because "bootcode.bin" may already be on the
    // volume.
    EXPECT_EQ(volume.GetFlushes().size(), 1u);
}

// Each run that cannot go on ends with its error box and nothing written.
TEST_F(UsbBootInstallTest, ReportsEachErrorOfTheRun)
{
    // A null `missingResource` leaves all resources in place, and `bootFails` makes the device
    // refuse access.
    struct Case {
        const char* what;
        int task;
        const char* missingResource;
        bool bootFails;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"update resource missing", UsbBootInstall::kUpdate, "config_txt", false,
         "Internal Error. tessaloom updater resources not found."},
        {"restore archive missing", UsbBootInstall::kRestore, "bootRestore_zip", false,
         "Internal Error. Boot partition replacement data not found."},
        {"unknown task", 7, nullptr, false, "Internal Error. Unspecified or unrecognized task."},
        {"boot fails", UsbBootInstall::kUpdate, nullptr, true, "Internal Error. USB Boot Mode Failure."},
    };
    for (const Case& c : cases) {
        // Each case has its own page, volume, device and flags, so that an error box or a set flag
        // cannot carry over into the next one.
        TestSupport::RecordingBootPage casePage;
        TestSupport::FakeBootVolume caseVolume;
        EmulatedBootRom::Settings romSettings = RomSettings();
        romSettings.accessDenied = c.bootFails;
        EmulatedBootRom caseRom(romSettings);
        UsbBootInstall::Environment environment = MakeEnvironment(caseVolume, caseRom);
        if (c.missingResource != nullptr) {
            // Hides the one named resource and answers for the others as usual. The references it
            // captures last for this pass of the loop, as does the installer that calls it.
            environment.resources = [&](const char* name) -> std::optional<std::string_view> {
                if (std::string(name) == c.missingResource || resources.count(name) == 0)
                    return std::nullopt;
                return std::string_view(resources.at(name));
            };
        }
        UsbBootFlags caseFlags;
        UsbBootInstall install(environment, caseFlags, casePage);
        EXPECT_EQ(install.Run(c.task, kProduct), Outcome::kError) << c.what;
        EXPECT_EQ(casePage.GetErrors(), std::vector<std::string>{c.error}) << c.what;
        EXPECT_TRUE(casePage.GetFinished().empty()) << c.what;
        EXPECT_TRUE(caseFlags.finished) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(caseVolume.GetRoot())) << c.what;
        // No flush here, unlike after a failed write: these runs end before anything is put on the
        // volume.
        EXPECT_TRUE(caseVolume.GetFlushes().empty()) << c.what;
    }
}

// Without a volume marked as the boot volume the search gives up after its
// tries; a volume that turns up late is found.
TEST_F(UsbBootInstallTest, SearchesForTheVolumeAsOftenAsSet)
{
    {
        TestSupport::FakeBootVolume::Settings settings;
        // The volume is there from the start but its label lacks the mark, so each search comes
        // back empty until the count is used up.
        settings.label = "OTHER";
        TestSupport::FakeBootVolume other(settings);
        ASSERT_EQ(Run(UsbBootInstall::kUpdate, other, rom), Outcome::kError);
        EXPECT_EQ(page.GetErrors(), std::vector<std::string>{"Internal Error. Target device mount path not found."});
        EXPECT_EQ(other.GetSearchCount(), TestSupport::ShortTiming().volumeSearchCount);
        EXPECT_FALSE(flags.mountFound);
    }
    {
        TestSupport::FakeBootVolume::Settings settings;
        settings.searchesBeforeMount = 2;
        TestSupport::FakeBootVolume late(settings);
        // The fixture's device has already been through a boot and its page already holds an
        // error, so the second run gets new ones. The flags are shared, which means that a run
        // must work with flags a finished run has left.
        EmulatedBootRom again(RomSettings());
        TestSupport::RecordingBootPage latePage;
        const UsbBootInstall::Environment environment = MakeEnvironment(late, again);
        UsbBootInstall install(environment, flags, latePage);
        ASSERT_EQ(install.Run(UsbBootInstall::kUpdate, kProduct), Outcome::kFinished);
        // Two searches find nothing and the third finds the volume.
        EXPECT_EQ(late.GetSearchCount(), 3);
    }
}

// A volume the program may not unmount stays mounted, and the final box
// first asks the user to eject it.
TEST_F(UsbBootInstallTest, AsksForTheEjectOfAVolumeLeftMounted)
{
    // Refusing the unmount is not an error: the run still finishes, and just the text of the final
    // box changes.
    TestSupport::FakeBootVolume::Settings settings;
    settings.unmountAllowed = false;
    TestSupport::FakeBootVolume mounted(settings);
    ASSERT_EQ(Run(UsbBootInstall::kRestore, mounted, rom), Outcome::kFinished);
    // The eject request must stand before the instructions, since those begin with pulling the
    // power cable while the volume would still be mounted. A restore is used, so no update
    // sentence follows.
    EXPECT_EQ(page.GetFinished(),
              std::vector<std::string>{"First eject the tessaloom boot volume on this computer: it is still mounted.\n" +
                                       UsbBootInstall::Instructions(kProduct)});
}

// A file that cannot replace its target is tried again, then reported, not
// shown as written.
TEST_F(UsbBootInstallTest, ReportsAFileThatCannotBeWritten)
{
    // A directory with something in it cannot be replaced by moving a file over it, not even by
    // root, so each try at config.txt fails.
    std::filesystem::create_directories(volume.GetRoot() / "config.txt" / "in-the-way");
    ASSERT_EQ(Run(UsbBootInstall::kUpdate), Outcome::kError);
    EXPECT_EQ(page.GetErrors(), std::vector<std::string>{"Internal Error. Cannot write config.txt to the boot volume."});
    // The recovery image stays on the volume although the run failed, the obstacle is untouched,
    // and no temporary copy of config.txt is left.
    EXPECT_EQ(FolderNames(volume.GetRoot()),
              (std::vector<std::string>{"config.txt", "config.txt/in-the-way", "scriptexecute.img"}));
    EXPECT_EQ(volume.GetFlushes().size(), 1u);
}

// Stopping the worker while it waits for the volume ends the run at once,
// with the program's own pauses, and nothing is shown.
TEST_F(UsbBootInstallTest, AbortsTheVolumeSearchAtOnce)
{
    TestSupport::FakeBootVolume::Settings settings;
    settings.label = "OTHER";
    TestSupport::FakeBootVolume other(settings);
    UsbBootInstall::Environment environment = MakeEnvironment(other, rom);
    // Puts the default pause and count back in place of the short ones. With short pauses the
    // search could end quickly by itself, and the test would not show that a stop cuts a pause
    // off.
    environment.server.timing.volumeSearchIntervalMs = UsbBootTiming{}.volumeSearchIntervalMs;
    environment.server.timing.volumeSearchCount = UsbBootTiming{}.volumeSearchCount;
    Outcome outcome = Outcome::kFinished;
    // The run needs its own thread because it blocks in the search. `outcome` is written there and
    // read here after the join, which orders the two.
    std::thread run([&] {
        UsbBootInstall install(environment, flags, page);
        outcome = install.Run(UsbBootInstall::kUpdate, kProduct);
    });
    // Waiting for this text makes sure the boot is over and the stop arrives during the volume
    // stage, not before it.
    ASSERT_TRUE(page.WaitForStatus("Target Device Connected, looking for mount point..."));
    const auto stopped = std::chrono::steady_clock::now();
    flags.abort.Set();
    run.join();
    // The limit covers the time from the stop to the end of the thread, so a pause that is slept
    // through to its end counts against it.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1000));
    EXPECT_EQ(outcome, Outcome::kAborted);
    // A stopped run is reported once as aborted, and neither as an error nor as finished.
    EXPECT_EQ(page.GetAbortedCount(), 1);
    EXPECT_TRUE(page.GetErrors().empty());
    EXPECT_TRUE(page.GetFinished().empty());
}

} // namespace UsbBootInstallTests
} // namespace Quorvane::Common
