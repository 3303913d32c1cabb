#include "System/AtomicFileWriter.h"

#include "core/System/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Quorvane {
namespace {

using Testing::ReadText;
using Testing::WriteText;

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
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
