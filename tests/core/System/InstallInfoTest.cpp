#include "System/InstallInfo.h"

#include "core/System/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

struct InstallInfoCase {
    const char* text;
    bool hasVersion;
    const char* version;
    bool hasTimeEstimate;
    const char* timeEstimate;
};

class InstallInfoParseTest : public ::testing::TestWithParam<InstallInfoCase> {};

TEST_P(InstallInfoParseTest, KeywordLinesAreFoundBySubstringAndReadFromFixedColumns)
{
    const InstallInfo info = InstallInfo::Parse(GetParam().text);
    EXPECT_EQ(info.hasVersion, GetParam().hasVersion);
    EXPECT_EQ(info.version, GetParam().version);
    EXPECT_EQ(info.hasTimeEstimate, GetParam().hasTimeEstimate);
    EXPECT_EQ(info.timeEstimate, GetParam().timeEstimate);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InstallInfoParseTest,
    ::testing::Values(
        // The package of the product.
        InstallInfoCase{"VERSION 2.1.0\nTIME_EST 75 Seconds\nrootfs.tgz 0123456789abcdef0123456789abcdef\n", true, "2.1.0",
                        true, "75 Seconds"},
        // CR LF and lone CR line ends.
        InstallInfoCase{"VERSION 2.1.0\r\nTIME_EST 3 Minutes\r\n", true, "2.1.0", true, "3 Minutes"},
        InstallInfoCase{"VERSION 1.0\rTIME_EST 9\r", true, "1.0", true, "9"},
        // No final line feed.
        InstallInfoCase{"TIME_EST 10 Seconds\nVERSION 3.0.0", true, "3.0.0", true, "10 Seconds"},
        // The last keyword line counts.
        InstallInfoCase{"VERSION 1.0.0\nVERSION 1.0.1\n", true, "1.0.1", false, ""},
        // The value starts at a fixed column, whatever the separator.
        InstallInfoCase{"VERSION=2.2\nTIME_EST:5 Seconds\n", true, "2.2", true, "5 Seconds"},
        InstallInfoCase{"  VERSION 2\n", true, "N 2", false, ""},
        // Short lines give empty values.
        InstallInfoCase{"VERSION\nTIME_EST\n", true, "", true, ""},
        // A line with both keywords is the version line.
        InstallInfoCase{"VERSION TIME_EST\n", true, "TIME_EST", false, ""},
        InstallInfoCase{"", false, "", false, ""},
        InstallInfoCase{"rootfs.tgz 0123\n", false, "", false, ""}));

TEST(InstallInfoTest, ReadFindsTheFileInTheFolder)
{
    Testing::TemporaryFolder folder;
    InstallInfo info;
    EXPECT_FALSE(InstallInfo::Read(folder.Path().string(), info));
    Testing::WriteText(folder.Path() / "install.info", "VERSION 2.1.0\nTIME_EST 75 Seconds\n");
    ASSERT_TRUE(InstallInfo::Read(folder.Path().string(), info));
    EXPECT_EQ(info.version, "2.1.0");
    EXPECT_EQ(info.timeEstimate, "75 Seconds");
}

} // namespace
} // namespace Quorvane
