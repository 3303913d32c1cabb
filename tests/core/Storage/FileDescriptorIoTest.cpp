/*
 * Checks the helpers that read, write, seek and tell on a raw POSIX file descriptor. The fixture
 * gives each of its tests a fresh temporary file, and the tests follow the file offset after each
 * step, since reads, writes and seeks share it. A separate test without the fixture passes -1 to
 * see how the helpers report errors.
 */
#include "Storage/FileDescriptorIo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Quorvane {
namespace {

// A descriptor open for reading and writing on a fresh file, closed and
// removed afterwards.
class FileDescriptorIoTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-descriptor-XXXXXX").string();
        // mkstemp replaces the X characters in place, so it needs a writable buffer, and the path
        // may only be stored after the call.
        mDescriptor = ::mkstemp(pattern.data());
        ASSERT_GE(mDescriptor, 0);
        mPath = pattern;
    }
    void TearDown() override
    {
        if (mDescriptor >= 0)
            ::close(mDescriptor);
        // With an error code the removal does not throw, even if SetUp stopped before mPath was
        // set.
        std::error_code ignored;
        std::filesystem::remove(mPath, ignored);
    }

    int mDescriptor = -1;
    std::filesystem::path mPath;
};

TEST_F(FileDescriptorIoTest, WritesAndReadsExactCountsAtTheOffset)
{
    ASSERT_TRUE(WriteFileDescriptorFully(mDescriptor, "0123456789", 10));
    EXPECT_EQ(TellFileDescriptor(mDescriptor), 10);
    ASSERT_TRUE(SeekFileDescriptor(mDescriptor, 2, 0));
    char bytes[4] = {};
    ASSERT_TRUE(ReadFileDescriptorFully(mDescriptor, bytes, 4));
    EXPECT_EQ(std::string(bytes, 4), "2345");
    // The read began at 2 and took 4 bytes, so the offset is 6. The zero-length calls that follow
    // succeed.
    EXPECT_EQ(TellFileDescriptor(mDescriptor), 6);
    EXPECT_TRUE(WriteFileDescriptorFully(mDescriptor, "", 0));
    EXPECT_TRUE(ReadFileDescriptorFully(mDescriptor, bytes, 0));
}

TEST_F(FileDescriptorIoTest, SeeksFromEachOriginAndRefusesPositionsBeforeTheStart)
{
    ASSERT_TRUE(WriteFileDescriptorFully(mDescriptor, "0123456789", 10));
    struct Case {
        std::int64_t offset;
        int mode;
        bool accepted;
        std::int64_t after;
    };
    // The rows share one descriptor and depend on their order: each starts at the offset the
    // previous one left. After 4, 4 + 3 = 7 and 10 - 2 = 8, the refused seeks must leave 8 in
    // place; 8 - 9 and 10 - 11 would both give -1.
    const Case cases[] = {
        {4, 0, true, 4},    // from the start
        {3, 1, true, 7},    // from the current offset
        {-2, 2, true, 8},   // from the end
        {-1, 0, false, 8},  // negative from the start
        {-9, 1, false, 8},  // before the start from the current offset
        {-11, 2, false, 8}, // before the start from the end
        {5, 2, true, 15},   // past the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SeekFileDescriptor(mDescriptor, c.offset, c.mode), c.accepted) << c.offset << " " << c.mode;
        EXPECT_EQ(TellFileDescriptor(mDescriptor), c.after) << c.offset << " " << c.mode;
    }
}

TEST_F(FileDescriptorIoTest, AReadPastTheEndFailsWithTheBytesThereWere)
{
    ASSERT_TRUE(WriteFileDescriptorFully(mDescriptor, "abc", 3));
    ASSERT_TRUE(SeekFileDescriptor(mDescriptor, 1, 0));
    char bytes[8] = {};
    // Eight bytes are asked for and two remain. The call fails, yet those two are stored and the
    // offset advances to 3. The zeroed buffer ends the string after them.
    EXPECT_FALSE(ReadFileDescriptorFully(mDescriptor, bytes, sizeof bytes));
    EXPECT_EQ(std::string(bytes), "bc");
    EXPECT_EQ(TellFileDescriptor(mDescriptor), 3);
}

TEST(FileDescriptorIoErrorTest, AClosedDescriptorFailsEveryCall)
{
    char byte = 0;
    EXPECT_FALSE(SeekFileDescriptor(-1, 0, 0));
    // Tell returns the offset itself, so failure shows as -1 and not as false.
    EXPECT_EQ(TellFileDescriptor(-1), -1);
    EXPECT_FALSE(ReadFileDescriptorFully(-1, &byte, 1));
    EXPECT_FALSE(WriteFileDescriptorFully(-1, &byte, 1));
}

} // namespace
} // namespace Quorvane
