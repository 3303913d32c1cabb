/*
 * Checks that a write either puts the whole new content at the target path or fails and leaves
 * what was there, with no temporary file beside it. Each test works in its own TemporaryFolder and
 * judges the outcome from the disk: ReadText for content, ModeOf for permissions and EntryCount
 * for leftovers. Tests that depend on the default mode set the process umask to 022 first and put
 * the old one back at the end.
 */
#include "System/AtomicFileWriter.h"

#include "core/System/FileSizeLimit.h"
#include "core/System/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Quorvane {
namespace {

using Testing::FileSizeLimit;
using Testing::ReadText;
using Testing::WriteText;

mode_t ModeOf(const std::string& path)
{
    // Zeroed because the result of stat is not checked: a path that does not exist gives mode 0,
    // which matches none of the expected modes.
    struct stat status {};
    ::stat(path.c_str(), &status);
    // 07777 keeps the set-id and sticky bits beside the nine permission bits, so a set-id bit that
    // survived a replacement would show.
    return status.st_mode & 07777;
}

std::size_t EntryCount(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

TEST(AtomicFileWriterTest, ReplacesTheContentAndLeavesNoTemporaryFile)
{
    Testing::TemporaryFolder folder;
    const std::string target = folder / "settings";
    WriteText(target, "old content that is longer");
    ASSERT_TRUE(AtomicFileWriter::Write(target, "new"));
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(EntryCount(folder.Path()), 1u);
}

TEST(AtomicFileWriterTest, NewFilesGetTheUmaskedDefaultModeOrTheGivenOne)
{
    Testing::TemporaryFolder folder;
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(AtomicFileWriter::Write(folder / "plain", "x"));
    EXPECT_EQ(ModeOf(folder / "plain"), 0644u);
    ASSERT_TRUE(AtomicFileWriter::Write(folder / "script", "#!/bin/sh\n", 0755));
    EXPECT_EQ(ModeOf(folder / "script"), 0755u);
    ::umask(mask);
}

TEST(AtomicFileWriterTest, ReplacingARegularFileKeepsItsPermissionBits)
{
    Testing::TemporaryFolder folder;
    const mode_t mask = ::umask(022);
    struct Case {
        const char* name;
        mode_t before;
        mode_t after;
    };
    // With umask 022 a new file gets 0644, so 0600 and 0755 can only come from the old file. In
    // the last case 04755 loses the bit 04000 and 0755 remains.
    const Case cases[] = {
        {"private", 0600, 0600},
        {"script", 0755, 0755},
        {"read-only", 0444, 0444},
        {"set-id bits dropped", 04755, 0755},
    };
    for (const Case& c : cases) {
        const std::string target = folder / c.name;
        WriteText(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.before), 0) << c.name;
        ASSERT_TRUE(AtomicFileWriter::Write(target, "new")) << c.name;
        EXPECT_EQ(ReadText(target), "new") << c.name;
        EXPECT_EQ(ModeOf(target), c.after) << c.name;
    }

    // A link is replaced by a new file; the file it pointed to keeps its
    // content and mode.
    const std::string pointed = folder / "pointed";
    WriteText(pointed, "kept");
    ASSERT_EQ(::chmod(pointed.c_str(), 0700), 0);
    std::filesystem::create_symlink(pointed, folder / "link");
    ASSERT_TRUE(AtomicFileWriter::Write(folder / "link", "new"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
    // 0666 without the umask bits 022 is 0644: the 0700 of the file behind the link is not taken
    // over.
    EXPECT_EQ(ModeOf(folder / "link"), 0644u);
    EXPECT_EQ(ReadText(pointed), "kept");
    EXPECT_EQ(ModeOf(pointed), 0700u);
    ::umask(mask);
}

TEST(AtomicFileWriterTest, AWriteThatFailsAfterOpeningKeepsTheOldFileAndLeavesNoTemporary)
{
    Testing::TemporaryFolder folder;
    const std::string target = folder / "settings";
    WriteText(target, "old content");
    const std::string bytes(4096, 'n');
    // Starts as true so that the later check passes only if Write itself returned false.
    bool written = true;
    {
        // 4096 bytes against a limit of 16 let the file be opened but not filled. The block ends
        // the limit before the checks run.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Applied());
        written = AtomicFileWriter::Write(target, bytes);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadText(target), "old content");
    EXPECT_EQ(EntryCount(folder.Path()), 1u);
}

TEST(AtomicFileWriterTest, AMissingFolderFailsWithoutCreatingAnything)
{
    Testing::TemporaryFolder folder;
    EXPECT_FALSE(AtomicFileWriter::Write(folder / "missing/file", "x"));
    EXPECT_EQ(EntryCount(folder.Path()), 0u);
}

TEST(AtomicFileWriterTest, AFolderInTheWayFailsAndStays)
{
    Testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "target/inner");
    EXPECT_FALSE(AtomicFileWriter::Write(folder / "target", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "target/inner"));
    EXPECT_EQ(EntryCount(folder.Path()), 1u);
}

} // namespace
} // namespace Quorvane
