/*
 * Checks how InstallInfoListing::Parse turns the text of a package listing into a version, an
 * estimate in seconds and a map from file name to digest. A table of ListingCase rows feeds one
 * parameterised test, which compares the parsed fields with the row. Two separate tests cover the
 * wording of the defect message and the hex text of a digest. Well-formedness and completeness are
 * compared apart, because a text can parse without a defect and still not be complete.
 */
#include "System/InstallInfoListing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace Quorvane {
namespace {

constexpr const char* kDigestA = "0123456789abcdef0123456789abcdef";
constexpr const char* kDigestB = "fedcba9876543210fedcba9876543210";

// One listing text and its expected result. When wellFormed is false, the version, seconds and
// files of the row are placeholders that the test doesn't compare.
struct ListingCase {
    const char* name;
    std::string text;
    bool wellFormed;
    bool complete;
    std::string version;
    std::int32_t seconds;
    std::map<std::string, std::string> files;
};

class InstallInfoListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(InstallInfoListingTest, LinesSortIntoKeywordsAndFiles)
{
    const ListingCase& c = GetParam();
    const InstallInfoListing listing = InstallInfoListing::Parse(c.text);
    EXPECT_EQ(listing.wellFormed, c.wellFormed) << listing.defect;
    EXPECT_EQ(listing.IsComplete(), c.complete);
    // The defect text doubles as the error flag: it must be empty exactly when the listing is well
    // formed.
    EXPECT_EQ(listing.defect.empty(), c.wellFormed);
    if (!c.wellFormed)
        return;
    EXPECT_EQ(listing.version, c.version);
    EXPECT_EQ(listing.timeEstimateSeconds, c.seconds);
    EXPECT_EQ(listing.files, c.files);
}

// A file line is a name, one space and a digest. The line end is left off so that a case can put
// its own ending, or extra text, after it.
const std::string kA = std::string("rootfs.tgz ") + kDigestA;
const std::string kB = std::string("panel.bin ") + kDigestB;
const std::string kHead = "VERSION 2.1.0\nTIME_EST 75 Seconds\n";

// Values are cut at a fixed column: the keyword and one more character are dropped, whatever that
// character is. So "VERSION.txt 0123..." is a keyword line with the value "txt 0123...", and as
// the later line it replaces 2.1.0. An estimate in minutes is turned into seconds, 2 becoming 120,
// and a huge one stops at 2147483647. An estimate that starts with a letter reads as 0 and leaves
// the listing incomplete, as do a missing version and a missing file line.
INSTANTIATE_TEST_SUITE_P(
    Texts, InstallInfoListingTest,
    ::testing::Values(
        ListingCase{"ThePackagesOwn", kHead + kA + "\n" + kB + "\n", true, true, "2.1.0", 75,
                    {{"panel.bin", kDigestB}, {"rootfs.tgz", kDigestA}}},
        ListingCase{"AnyEighthCharacterIsSkipped", "VERSION:2.1.0\nTIME_EST=75\n" + kA, true, true, "2.1.0", 75,
                    {{"rootfs.tgz", kDigestA}}},
        ListingCase{"TheKeywordAloneGivesNoVersion", "VERSION\nTIME_EST 75 Seconds\n" + kA, true, false, "", 75,
                    {{"rootfs.tgz", kDigestA}}},
        ListingCase{"Minutes", "VERSION 2.1.0\nTIME_EST 2 Minutes\n" + kA, true, true, "2.1.0", 120,
                    {{"rootfs.tgz", kDigestA}}},
        ListingCase{"AValueStartingWithALetterIsZero", "VERSION 2.1.0\nTIME_EST about 75\n" + kA, true, false, "2.1.0",
                    0, {{"rootfs.tgz", kDigestA}}},
        ListingCase{"LeadingBlanksAndASign", "VERSION 2.1.0\nTIME_EST   +9s\n" + kA, true, true, "2.1.0", 9,
                    {{"rootfs.tgz", kDigestA}}},
        ListingCase{"TheLastKeywordLineCounts", "VERSION 1.0.0\nTIME_EST 1\nVERSION 2.1.0\nTIME_EST 75\n" + kA, true,
                    true, "2.1.0", 75, {{"rootfs.tgz", kDigestA}}},
        ListingCase{"ANameWithAKeywordIsAKeywordLine",
                    kHead + "VERSION.txt " + kDigestA + "\n" + kA, true, true, "txt " + std::string(kDigestA), 75,
                    {{"rootfs.tgz", kDigestA}}},
        ListingCase{"ABlankLine", kHead + "\n" + kA, false, false, "", 0, {}},
        ListingCase{"TwoSpaces", kHead + "rootfs.tgz  " + kDigestA, false, false, "", 0, {}},
        ListingCase{"ATrailingSpace", kHead + kA + " \n", false, false, "", 0, {}},
        ListingCase{"ALeadingTab", kHead + "\t" + kA, false, false, "", 0, {}},
        ListingCase{"AShortDigest", kHead + "rootfs.tgz 0123", false, false, "", 0, {}},
        ListingCase{"ThreePieces", kHead + kA + " extra", false, false, "", 0, {}},
        ListingCase{"QuotesKeepSeparators", kHead + "\"my file.bin\" " + kDigestA, true, true, "2.1.0", 75,
                    {{"\"my file.bin\"", kDigestA}}},
        ListingCase{"AnUnclosedQuoteTakesTheRest", kHead + "\"my file.bin " + kDigestA, false, false, "", 0, {}},
        ListingCase{"UppercaseDigitsParseButNeverMatch", kHead + "rootfs.tgz 0123456789ABCDEF0123456789ABCDEF", true,
                    true, "2.1.0", 75, {{"rootfs.tgz", "0123456789ABCDEF0123456789ABCDEF"}}},
        ListingCase{"ARepeatedNameKeepsItsLastDigest", kHead + kA + "\nrootfs.tgz " + kDigestB + "\n", true, true,
                    "2.1.0", 75, {{"rootfs.tgz", kDigestB}}},
        ListingCase{"NoFinalLineFeed", kHead + kA, true, true, "2.1.0", 75, {{"rootfs.tgz", kDigestA}}},
        ListingCase{"CrLfLineEnds", "VERSION 2.1.0\r\nTIME_EST 75 Seconds\r\n" + kA + "\r\n", true, true, "2.1.0", 75,
                    {{"rootfs.tgz", kDigestA}}},
        ListingCase{"ALoneCrEndsALineToo", "VERSION 2.1.0\rTIME_EST 75\r" + kA + "\r", true, true, "2.1.0", 75,
                    {{"rootfs.tgz", kDigestA}}},
        ListingCase{"TwoCrsMakeABlankLine", kHead + kA + "\r\r" + kB, false, false, "", 0, {}},
        ListingCase{"NoFileLines", kHead, true, false, "2.1.0", 75, {}},
        ListingCase{"AHugeEstimateIsHeldTo32Bits", "VERSION 2.1.0\nTIME_EST 99999999999 Minutes\n" + kA, true, true,
                    "2.1.0", 2147483647, {{"rootfs.tgz", kDigestA}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallInfoListingDefectTest, TheDefectNamesTheLineAndShowsItSafely)
{
    const InstallInfoListing listing = InstallInfoListing::Parse(kHead + "bad\x01line\n");
    EXPECT_EQ(listing.defect, "install.info line 3 is not a file line: \"bad?line\"");
}

TEST(InstallInfoListingDefectTest, DigestTextIsLowercaseHex)
{
    // The bytes 0x00 and 0x01 show that leading zeros are kept, so 16 bytes give 32 characters.
    // Bytes from 0x80 up would show a sign extension.
    const unsigned char digest[16] = {0x00, 0x01, 0xab, 0xff, 0x10, 0x20, 0x30, 0x40,
                                      0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xcd};
    EXPECT_EQ(DigestText(digest), "0001abff102030405060708090a0b0cd");
}

} // namespace
} // namespace Quorvane
