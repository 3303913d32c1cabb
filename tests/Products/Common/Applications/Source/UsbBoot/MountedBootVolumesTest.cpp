/*
 * Checks how a mounted boot volume is found, read for its label, flushed and unmounted, from lines
 * of mount-table text up to a real file system on a loop device. The helpers make files and disk
 * images and look up what the host offers, so that a test can pass over what cannot be done there.
 * The table parser and the label readers are tried on their own first. The volume search then
 * joins them, with its table and its folder of links both placed in a temporary folder. The last
 * test hands an attached image to a separate check program and reads the result back through a
 * second mount.
 */
#include "Products/Common/Applications/Source/UsbBoot/MountedBootVolumes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Products/Common/Applications/Source/UsbBoot/MountTable.h"
#include "Products/Common/Applications/Source/UsbBoot/VolumeLabel.h"
#include "TestSupport/ToolRun.h"
#include "TestSupport/Updater/UsbBoot/FakeBootVolume.h"
#include "TestSupport/Updater/UsbBoot/RecordingConsole.h"

namespace Quorvane::Common {
namespace {

using TestSupport::RunTool;
using TestSupport::TemporaryFolder;

// Binary mode keeps the bytes as given, and an existing file is emptied first. The stream is a
// temporary that closes at the end of the statement, so the text is in the file when the call
// returns.
void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, and raises no
// error.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The program `name` on PATH; empty when there is none.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // The two system folders are added because a user's PATH may lack them, and tools such as mkfs
    // and losetup are commonly installed there. They come last, so a program found through PATH
    // itself wins. An unset PATH leaves just these two.
    std::istringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // An empty element, as in "/bin::/usr/bin", is passed over: joined with the name it would
        // give a bare relative path and search the current folder.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

bool KernelHasFileSystem(const std::string& type)
{
    std::istringstream table(ReadText("/proc/filesystems"));
    for (std::string line; std::getline(table, line);) {
        // The line's end must equal the type, with a tab just before it. In "\tvfat" the type
        // "vfat" matches at position 1 after the tab; "fat" would match at position 2, but the
        // character before it is 'v', so it is refused.
        if (line.size() >= type.size() && line.compare(line.size() - type.size(), type.size(), type) == 0 &&
            (line.size() == type.size() || line[line.size() - type.size() - 1] == '\t'))
            return true;
    }
    return false;
}

// A file-system image of `megabytes` with `label`: FAT (mkfs.fat) or ext2
// (mkfs.ext2). False when the tool is missing or fails.
bool MakeImage(const std::filesystem::path& image, const std::string& type, const std::string& label, int megabytes)
{
    const std::string tool = FindProgram(type == "vfat" ? "mkfs.fat" : "mkfs.ext2");
    if (tool.empty())
        return false;
    {
        std::ofstream file(image, std::ios::binary);
        // One zero byte at the last offset gives the image its full size without writing the rest:
        // for 4 megabytes it goes to offset 4194303, and the file is 4194304 bytes long. The block
        // ends here so that the file is closed before mkfs opens it.
        file.seekp(static_cast<std::streamoff>(megabytes) * 1024 * 1024 - 1);
        file.put('\0');
    }
    std::vector<std::string> arguments = type == "vfat"
                                             ? std::vector<std::string>{tool, "-n", label, image.string()}
                                             : std::vector<std::string>{tool, "-q", "-F", "-L", label, image.string()};
    // Without a label the option and its value must both go, or the option would take the image
    // path as its value. For FAT these are elements 1 and 2, for ext2 elements 3 and 4, so the two
    // ranges must follow the argument lists above.
    if (label.empty())
        arguments.erase(arguments.begin() + (type == "vfat" ? 1 : 3), arguments.begin() + (type == "vfat" ? 3 : 5));
    return RunTool(arguments).status == 0;
}

// The kernel's escapes, optional fields, entries that are no volumes and a
// line that is cut short.
TEST(MountTableTest, ParsesTheKernelsMountTable)
{
    const std::string text =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "64 22 8:17 / /media/user/raspberrypi\\040boot rw,nosuid shared:40 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
        "70 22 0:45 / /tmp rw - tmpfs tmpfs rw\n"
        "71 22 0:46 / /broken rw\n"
        "72 22 7:0 / /mnt/tab\\011name rw - ext2 /dev/loop0 rw\n";
    const std::vector<MountEntry> entries = ParseMountTable(text);
    // Five lines give four entries: the one for /broken has no " - " separator and is dropped,
    // while the tmpfs line is kept, since choosing volumes is not the parser's work. The optional
    // fields number one, two and none in the first three lines, so the type and source must be
    // found from the separator and not by a fixed column.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].source, "/dev/sda2");
    // The kernel writes special characters as three octal digits: \040 is 32, a space, and \011 is
    // 9, a tab.
    EXPECT_EQ(entries[1].mountPoint, "/media/user/raspberrypi boot");
    EXPECT_EQ(entries[1].fileSystemType, "vfat");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[2].source, "tmpfs");
    EXPECT_EQ(entries[3].mountPoint, "/mnt/tab\tname");
    EXPECT_TRUE(ParseMountTable("").empty());
    EXPECT_FALSE(ReadMountTable().empty());
    EXPECT_TRUE(ReadMountTable("/nonexistent/mountinfo").empty());
}

// Labels are read from the file system's superblock without mounting it, a
// FAT image's as well as an ext2 image's.
TEST(VolumeLabelTest, ReadsTheLabelOfAnImage)
{
    TemporaryFolder folder;
    int images = 0;
    for (const std::string type : {"vfat", "ext2"}) {
        const std::filesystem::path labelled = folder.GetPath() / (type + "-labelled.img");
        const std::filesystem::path plain = folder.GetPath() / (type + "-plain.img");
        // The label has 11 characters, the full width of a FAT volume label, so a reader that
        // stops one short would fail here.
        if (!MakeImage(labelled, type, "raspberrypi", 4) || !MakeImage(plain, type, "", 4)) {
            std::cout << "no " << type << " image can be made here (mkfs missing)\n";
            continue;
        }
        ++images;
        EXPECT_EQ(ReadVolumeLabel(labelled.string()), std::optional<std::string>("raspberrypi")) << type;
        EXPECT_EQ(ReadVolumeLabel(plain.string()), std::nullopt) << type;
    }
    // Either tool may be missing, but not both: a run that made no image would have checked
    // nothing.
    EXPECT_GT(images, 0);
    const std::filesystem::path garbage = folder.GetPath() / "garbage.img";
    // 8192 bytes reach past the ext2 superblock, which starts at offset 1024, so the refusal must
    // come from the content and not from a short read.
    WriteText(garbage, std::string(8192, 'x'));
    EXPECT_EQ(ReadVolumeLabel(garbage.string()), std::nullopt);
    EXPECT_EQ(ReadVolumeLabel((folder.GetPath() / "missing.img").string()), std::nullopt);
}

// udev's links name the label with its escapes and point at the device.
TEST(VolumeLabelTest, ReadsTheLabelLinks)
{
    TemporaryFolder folder;
    const std::filesystem::path device = folder.GetPath() / "sdb1";
    WriteText(device, "");
    const std::filesystem::path links = folder.GetPath() / "by-label";
    std::filesystem::create_directory(links);
    std::filesystem::create_symlink("../sdb1", links / "raspberrypi\\x20boot");
    std::filesystem::create_symlink("../missing", links / "gone");
    const std::map<std::string, std::string> labels = ReadLabelLinks(links.string());
    // The link whose target is missing adds no entry. The key is the canonical path because the
    // temporary folder may itself lie behind a symbolic link.
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{std::filesystem::canonical(device).string(), "raspberrypi boot"}}));
    EXPECT_TRUE(ReadLabelLinks((folder.GetPath() / "none").string()).empty());
}

// The first mount in the table whose label holds the mark wins; the label
// comes from the links where there is one.
TEST(MountedBootVolumesTest, FindsTheFirstLabelledMount)
{
    TemporaryFolder folder;
    const std::filesystem::path links = folder.GetPath() / "by-label";
    std::filesystem::create_directory(links);
    for (const char* name : {"sda2", "sdb1", "sdc1"})
        WriteText(folder.GetPath() / name, "");
    std::filesystem::create_symlink("../sda2", links / "root");
    std::filesystem::create_symlink("../sdb1", links / "RASPBERRYPI");
    std::filesystem::create_symlink("../sdc1", links / "my\\x20raspberrypi\\x20boot");
    const std::string device = folder.GetPath().string();
    const std::filesystem::path table = folder.GetPath() / "mountinfo";
    // Of the four mounts just the last one fits. The first is labelled "root", the tmpfs has the
    // mark as its source but no label, and "RASPBERRYPI" differs in case. The last label holds the
    // mark in its middle, and its mount point comes back with \040 turned into a space.
    WriteText(table, "22 1 8:2 / / rw - ext4 " + device + "/sda2 rw\n"
                     "30 22 0:45 / /tmp rw - tmpfs raspberrypi rw\n"
                     "64 22 8:17 / /media/a rw - vfat " + device + "/sdb1 rw\n"
                     "65 22 8:33 / /media/b\\040c rw - vfat " + device + "/sdc1 rw\n");
    MountedBootVolumes::Settings settings;
    settings.mountTable = table.string();
    settings.labelLinks = links.string();
    MountedBootVolumes volumes(settings);
    EXPECT_EQ(volumes.FindBootVolume(), std::optional<std::filesystem::path>("/media/b c"));

    // The same object must now find nothing, so the links are read again on each search. The
    // device file is empty and offers no label of its own.
    std::filesystem::remove(links / "my\\x20raspberrypi\\x20boot");
    EXPECT_EQ(volumes.FindBootVolume(), std::nullopt);
}

// A volume that may not be unmounted is flushed and left mounted, with a
// line saying so.
TEST(MountedBootVolumesTest, LeavesAVolumeMountedWhereItMayNotUnmount)
{
    TemporaryFolder folder;
    TestSupport::RecordingConsole console;
    MountedBootVolumes::Settings settings;
    settings.console = &console;
    MountedBootVolumes volumes(settings);
    // The folder is an ordinary directory and not a mount point, so unmounting it fails even for
    // root.
    EXPECT_FALSE(volumes.FlushBootVolume(folder.GetPath()));
    ASSERT_EQ(console.GetOut().size(), 1u);
    // Searching backwards from position 0 tests for a prefix; the reason after the colon comes
    // from the system and is left open.
    EXPECT_EQ(console.GetOut()[0].rfind("boot volume " + folder.GetPath().string() + " left mounted: ", 0), 0u)
        << console.GetOut()[0];
}

// A real volume on a loop device, mounted in a mount namespace of the
// test's own: found by its label, written, flushed and unmounted. FAT where
// the kernel has it, ext2 otherwise.
TEST(MountedBootVolumesTest, WritesAndUnmountsARealVolume)
{
    const std::string losetup = FindProgram("losetup");
    const std::string unshare = FindProgram("unshare");
    if (::geteuid() != 0 || losetup.empty() || unshare.empty())
        GTEST_SKIP() << "no loop device can be attached here (needs root, losetup and unshare)";
    const std::string type = KernelHasFileSystem("vfat") && !FindProgram("mkfs.fat").empty() ? "vfat" : "ext2";
    TemporaryFolder folder;
    const std::filesystem::path image = folder.GetPath() / "boot.img";
    ASSERT_TRUE(MakeImage(image, type, "raspberrypi", 8)) << type;

    const TestSupport::ToolRun attached = RunTool({losetup, "--find", "--show", image.string()});
    if (attached.status != 0 || attached.Lines().empty())
        GTEST_SKIP() << "no loop device can be attached here: " << attached.output;
    const std::string device = attached.Lines()[0];
    // Declared after the folder, so it is destroyed first: the device is detached before its image
    // is deleted, also when an assertion or a skip leaves the test early.
    struct Detach {
        std::string losetup, device;
        ~Detach() { RunTool({losetup, "--detach", device}); }
    } detach{losetup, device};
    std::cout << "volume: " << type << " on " << device << "\n";

    const std::filesystem::path root = folder.GetPath() / "mnt";
    std::filesystem::create_directory(root);
    const std::filesystem::path content = folder.GetPath() / "config.txt";
    const std::string bytes = "initramfs scriptexecute.img\r\nkernel=\"kernel.img\"\r\n";
    WriteText(content, bytes);

    const std::string mount = "mount -t " + type + " " + device + " " + root.string();
    // The private mount namespace keeps the mount out of the host's view and ends with its last
    // process, so nothing stays mounted after a failure. Status 99 marks a failed mount, and exec
    // makes the check program's own status the one that is returned.
    const TestSupport::ToolRun check =
        RunTool({unshare, "--mount", "--propagation", "private", "sh", "-c",
                 mount + " || exit 99; exec " USB_BOOT_VOLUME_CHECK_PATH " " + root.string() + " " + content.string()});
    if (check.status == 99 || check.output.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << "no mount namespace can be made or no volume mounted here: " << check.output;
    ASSERT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("found " + root.string()), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("unmounted"), std::string::npos) << check.output;

    // What the volume holds, seen through another mount of it.
    const TestSupport::ToolRun read = RunTool(
        {unshare, "--mount", "--propagation", "private", "sh", "-c",
         "mount -o ro -t " + type + " " + device + " " + root.string() + " && cat " + root.string() +
             "/config.txt && echo && ls -A " + root.string()});
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output.substr(0, bytes.size()), bytes);
    // The echo puts a line break after the file's bytes, which keeps the listing apart from them.
    // As ls -A also shows names that start with a dot, a temporary copy left beside config.txt
    // would be seen.
    const std::string listing = read.output.substr(bytes.size());
    EXPECT_NE(listing.find("config.txt"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(".config.txt."), std::string::npos) << listing;
}

} // namespace
} // namespace Quorvane::Common
