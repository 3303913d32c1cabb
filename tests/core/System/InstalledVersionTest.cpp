/*
 * Checks how InstalledVersion reads, reports and writes the version file. The fixture maps system
 * paths into a temporary folder, so the file the tests write lies there. Get reports the first
 * line of the file if it is acceptable and otherwise the built-in version passed to it, while
 * Write refuses unacceptable text and a missing sandbox.
 */
#include "System/InstalledVersion.h"

#include "core/System/SandboxTest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Quorvane {
namespace {

using Testing::ReadText;
using Testing::WriteText;

constexpr const char* kBuiltIn = "2.1.0";

class InstalledVersionTest : public Testing::SandboxTest {};

// What the program reports for each content of the version file.
struct VersionFileCase {
    const char* name;
    const char* content;  // nullptr: no file
    const char* reported;
};

// The fixture already derives from testing::Test through SandboxTest, so the parameter comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class VersionFileTest : public InstalledVersionTest, public ::testing::WithParamInterface<VersionFileCase> {};

TEST_P(VersionFileTest, TheFileOrTheBuiltInVersionIsReported)
{
    const VersionFileCase& file = GetParam();
    if (file.content != nullptr)
        WriteText(Real(InstalledVersion::kFile), file.content);
    EXPECT_EQ(InstalledVersion::Get(kBuiltIn), file.reported);
    std::string read = "unchanged";
    // Read must succeed exactly when the file decides the answer. The check infers this from the
    // reported text, so a row whose file holds 2.1.0 would wrongly expect a failed read.
    EXPECT_EQ(InstalledVersion::Read(read), std::string(file.reported) != kBuiltIn);
}

// The length limit lies between the last two rows: 32 characters are accepted and 33 are not. A
// blank or a slash rejects the whole line instead of cutting it short.
INSTANTIATE_TEST_SUITE_P(
    Contents, VersionFileTest,
    ::testing::Values(VersionFileCase{"NoFile", nullptr, kBuiltIn},
                      VersionFileCase{"AnOlderVersion", "2.0.0\n", "2.0.0"},
                      VersionFileCase{"NoLineFeed", "2.0.0", "2.0.0"},
                      VersionFileCase{"CrLf", "2.0.0\r\n", "2.0.0"},
                      VersionFileCase{"OnlyTheFirstLine", "1.0.3\nsomething else\n", "1.0.3"},
                      VersionFileCase{"LettersAndMarks", "2.2.0-rc_1+dev\n", "2.2.0-rc_1+dev"},
                      VersionFileCase{"Empty", "", kBuiltIn},
                      VersionFileCase{"AnEmptyFirstLine", "\n2.0.0\n", kBuiltIn},
                      VersionFileCase{"ABlank", "2.0 beta\n", kBuiltIn},
                      VersionFileCase{"ASlash", "../2.0.0\n", kBuiltIn},
                      VersionFileCase{"ThirtyThreeCharacters", "123456789012345678901234567890123\n", kBuiltIn},
                      VersionFileCase{"ThirtyTwoCharacters", "12345678901234567890123456789012\n",
                                      "12345678901234567890123456789012"}),
    [](const ::testing::TestParamInfo<VersionFileCase>& info) { return std::string(info.param.name); });

TEST_F(InstalledVersionTest, AWrittenVersionIsReadBackAndAnInvalidOneIsNotWritten)
{
    ASSERT_TRUE(InstalledVersion::Write("2.0.0"));
    EXPECT_EQ(ReadText(Real(InstalledVersion::kFile)), "2.0.0\n");
    EXPECT_EQ(InstalledVersion::Get(kBuiltIn), "2.0.0");

    // A refused write must leave the earlier file as it was. The second text has a line feed,
    // which would put a second line into the file.
    EXPECT_FALSE(InstalledVersion::Write(""));
    EXPECT_FALSE(InstalledVersion::Write("2.1.0\nVERSION 9"));
    EXPECT_EQ(ReadText(Real(InstalledVersion::kFile)), "2.0.0\n");

    ASSERT_TRUE(InstalledVersion::Write("2.1.0"));
    EXPECT_EQ(InstalledVersion::Get(kBuiltIn), "2.1.0");
}

TEST_F(InstalledVersionTest, WithoutASandboxTheBuiltInVersionHoldsAndNothingIsWritten)
{
    // Real maps through the current prefix, so the file has to be written before the prefix is
    // cleared.
    WriteText(Real(InstalledVersion::kFile), "2.0.0\n");
    const std::string sandbox = SystemPaths::GetPrefix();
    SystemPaths::SetPrefix("");
    EXPECT_EQ(InstalledVersion::Get(kBuiltIn), kBuiltIn);
    EXPECT_FALSE(InstalledVersion::Write("2.0.0"));
    SystemPaths::SetPrefix(sandbox);
    // With the prefix back the same file counts again, so the built-in answer above came from the
    // empty prefix and not from an unreadable file.
    EXPECT_EQ(InstalledVersion::Get(kBuiltIn), "2.0.0");
}

} // namespace
} // namespace Quorvane
