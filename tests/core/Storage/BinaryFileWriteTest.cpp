/*
 * Tests the file writer on real files in temporary folders and reads the results back, partly with
 * BinaryFileRead. The cases cover truncation, seeking from each origin, file permissions, offsets
 * beyond 4 GiB and opening a second file on the same object. After Close, operations on either
 * stream report failure instead of acting on the old file.
 */
#include "Storage/BinaryFileWrite.h"

#include "Storage/BinaryFileRead.h"
#include "core/System/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace Quorvane {
namespace {

using Testing::ReadText;
using Testing::WriteText;

// The shift is done in 64 bits, so multiples such as 5 * kGiB do not overflow a 32-bit int.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

TEST(BinaryFileWriteTest, OpenTruncatesOnlyWhenAskedAndWritesAtThePosition)
{
    Testing::TemporaryFolder folder;
    const std::string path = folder / "data.bin";
    WriteText(path, "0123456789");

    BinaryFileWrite file;
    ASSERT_TRUE(file.Open(path, false));
    EXPECT_EQ(file.Tell(), 0);
    // From the end of 10 bytes, -3 gives position 7; "ab" fills 7 and 8 and leaves 9. Going back 8
    // gives 1, where "X" replaces the "1" and leaves 2.
    ASSERT_TRUE(file.Seek(-3, DataStreamWriteBase::kSeekFromEnd));
    ASSERT_TRUE(file.Write("ab", 2));
    EXPECT_EQ(file.Tell(), 9);
    ASSERT_TRUE(file.Seek(-8, DataStreamWriteBase::kSeekFromCurrent));
    ASSERT_TRUE(file.Write("X", 1));
    // Both targets lie before the start of the file. A refused seek must leave the position alone,
    // so Tell still gives 2.
    EXPECT_FALSE(file.Seek(-1, DataStreamWriteBase::kSeekFromStart));
    EXPECT_FALSE(file.Seek(-100, DataStreamWriteBase::kSeekFromCurrent));
    EXPECT_EQ(file.Tell(), 2);
    ASSERT_TRUE(file.Flush());
    file.Close();
    EXPECT_EQ(ReadText(path), "0X23456ab9");

    ASSERT_TRUE(file.Open(path, true));
    file.Close();
    EXPECT_EQ(ReadText(path), "");
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Seek(0, DataStreamWriteBase::kSeekFromStart));
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_FALSE(file.Flush());
}

TEST(BinaryFileWriteTest, NewFilesGetTheUmaskedModeAndMissingFoldersFail)
{
    Testing::TemporaryFolder folder;
    // The mask belongs to the whole process, so it is put back right after Open, before an ASSERT
    // can leave the test. A requested mode of 0666 without the bits of 027 gives 0640.
    const mode_t mask = ::umask(027);
    BinaryFileWrite file;
    const bool opened = file.Open(folder / "new.bin", true);
    ::umask(mask);
    ASSERT_TRUE(opened);
    struct stat status {};
    ASSERT_EQ(::stat((folder / "new.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_FALSE(file.Open(folder / "missing/new.bin", true));
    // The failed Open also leaves new.bin closed, so the object does not fall back to the earlier
    // file.
    EXPECT_FALSE(file.IsOpen());
}

// Both streams address a sparse file beyond 4 GiB: positions, the size and
// the bytes there are exact, and the gap reads as zeros.
TEST(BinaryFileWriteTest, StreamsUseSixtyFourBitOffsets)
{
    Testing::TemporaryFolder folder;
    const std::string path = folder / "sparse.bin";
    const std::int64_t far = 5 * kGiB + 7;
    {
        // The inner scope destroys the writer before the reader opens the file.
        BinaryFileWrite file;
        ASSERT_TRUE(file.Open(path, true));
        ASSERT_TRUE(file.Seek(far, DataStreamWriteBase::kSeekFromStart));
        EXPECT_EQ(file.Tell(), far);
        ASSERT_TRUE(file.Write("tail", 4));
        EXPECT_EQ(file.Tell(), far + 4);
    }

    BinaryFileRead read;
    ASSERT_TRUE(read.Open(path));
    // Going through the base reference checks the virtual interface that callers of a generic
    // stream use.
    DataStreamReadBase& stream = read;
    EXPECT_EQ(stream.GetSize(), far + 4);
    ASSERT_TRUE(stream.Seek(0, DataStreamReadBase::kSeekFromEnd));
    EXPECT_EQ(stream.Tell(), stream.GetSize());
    ASSERT_TRUE(stream.Seek(-4, DataStreamReadBase::kSeekFromEnd));
    EXPECT_EQ(stream.Tell(), far);
    char bytes[4] = {};
    ASSERT_TRUE(stream.Read(bytes, 4));
    EXPECT_EQ(std::string(bytes, 4), "tail");
    EXPECT_FALSE(stream.Read(bytes, 1));

    ASSERT_TRUE(stream.Seek(4 * kGiB + 1, DataStreamReadBase::kSeekFromStart));
    // From 4 GiB + 1, two back is 4 GiB - 1, so the two bytes read next lie on both sides of the
    // 32-bit limit.
    ASSERT_TRUE(stream.Seek(-2, DataStreamReadBase::kSeekFromCurrent));
    EXPECT_EQ(stream.Tell(), 4 * kGiB - 1);
    ASSERT_TRUE(stream.Read(bytes, 2));
    EXPECT_EQ(std::string(bytes, 2), std::string(2, '\0'));
    // Any mode beyond 1 counts from the end.
    ASSERT_TRUE(stream.Seek(-1, 7));
    // The size is far + 4, and one back from the end is far + 3.
    EXPECT_EQ(stream.Tell(), far + 3);

    stream.Close();
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.Tell(), -1);
    EXPECT_FALSE(stream.Seek(0, DataStreamReadBase::kSeekFromStart));
}

TEST(BinaryFileWriteTest, OpeningAgainClosesTheFileOpenBefore)
{
    Testing::TemporaryFolder folder;
    BinaryFileWrite file;
    ASSERT_TRUE(file.Open(folder / "first", true));
    ASSERT_TRUE(file.Write("1", 1));
    // Opened without a Close in between. Each file must end up with only its own byte, so the
    // second write must not reach the first file.
    ASSERT_TRUE(file.Open(folder / "second", true));
    ASSERT_TRUE(file.Write("2", 1));
    file.Close();
    EXPECT_EQ(ReadText(folder / "first"), "1");
    EXPECT_EQ(ReadText(folder / "second"), "2");
}

} // namespace
} // namespace Quorvane
