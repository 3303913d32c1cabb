/*
 * Exercises the check of an update package, from the names it is stored and unpacked under to the
 * digests of its contents. Most tests build a list of entries in memory and pass it to Check,
 * which opens it as an archive and runs ReadInstallInfo over it. A RecordingSink goes along with
 * that call: it collects the progress reports and can raise the cancel flag from inside one of
 * them. PackageCases supplies well-formed and broken packages to one parameterised test, while the
 * remaining tests call the naming, pause, hashing and opening functions directly.
 */
#include "Products/Common/Applications/Source/UpdatePackage.h"

#include "API/Client/ProgressUpdater.h"
#include "System/InstallInfoListing.h"
#include "TestSupport/Updater/UpdatePackages.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorvane::Common {
namespace {

using TestSupport::ListedTotal;
using TestSupport::MakePackage;
using TestSupport::Md5Text;
using TestSupport::PackageEntry;
using TestSupport::PseudoRandomBytes;
using TestSupport::StandardEntries;

// Records every fraction; asks to cancel at the report numbered `cancelAt`.
class RecordingSink : public ProgressUpdater {
public:
    void SetProgress(float fraction) override
    {
        // Stored before the comparison below, so the report that triggers the cancel is itself
        // counted: with cancelAt 2, the flag goes up while two fractions are held.
        fractions.push_back(fraction);
        if (static_cast<int>(fractions.size()) == cancelAt)
            cancelRequested = true;
    }
    std::vector<float> fractions;
    // Counts from 1. The default 0 never matches, because the size is at least 1 by the time it is
    // compared, so such a sink never cancels.
    int cancelAt = 0;
};

// The starting values are markers that a successful check replaces, so a test can tell an output
// left alone from one that was written.
struct CheckResult {
    std::uint64_t total = 0;
    std::string version = "untouched";
    std::int32_t seconds = -1;
};

// Runs one package through opening and checking. An archive that can't be opened gives total 0
// with the markers intact, the same total as a failed check. The package is declared after its
// source and so is destroyed before it.
CheckResult Check(const std::vector<PackageEntry>& entries, RecordingSink& sink)
{
    TestSupport::MemoryUpdatePackage source(entries);
    OpenUpdatePackage package = OpenPackage(source);
    CheckResult result;
    if (package.archive == nullptr)
        return result;
    result.total = ReadInstallInfo(*package.archive, result.version, result.seconds, sink, false);
    return result;
}

// Replaces the listing and leaves the other entries as they are. The listing must be the first
// entry, and the list must not be empty. The copy taken by value keeps the caller's entries
// unchanged.
std::vector<PackageEntry> WithInfo(std::vector<PackageEntry> entries, const std::string& info)
{
    entries.front().bytes = info;
    return entries;
}

TEST(UpdatePackageTest, TheResourceNameAndTheDestinations)
{
    // The dots of the version turn into underscores, and so does the joint before "zip".
    EXPECT_EQ(UpdatePackageResourceName("tessaloom", "2.1.0"), "tessaloom_2_1_0_zip");
    // Only the part after the last slash is kept, however deep the entry lies; a name without a
    // slash is used whole.
    EXPECT_EQ(UpdateEntryDestination("2.1.0/rootfs.tgz"), "/Updater/CurrentUpdater/rootfs.tgz");
    EXPECT_EQ(UpdateEntryDestination("install.info"), "/Updater/CurrentUpdater/install.info");
    EXPECT_EQ(UpdateEntryDestination("a/b/c.bin"), "/Updater/CurrentUpdater/c.bin");
}

TEST(UpdatePackageTest, PausesPerChunk)
{
    // The expected values fit 2000 ms shared among the whole chunks, rounded down: 2000 / 181
    // gives 11, and 2000 / 5 gives 400 below.
    EXPECT_EQ(HashPauseMs(23774612), 11);   // the product's package: 181 whole chunks
    EXPECT_EQ(HashPauseMs(0x1ffff), 0);     // no whole chunk: no division by zero
    EXPECT_EQ(HashPauseMs(0), 0);
    EXPECT_EQ(HashPauseMs(5 * 0x20000), 400);
    EXPECT_EQ(HashPauseMs(250 * 0x20000), 0);  // 8 ms is under 10
}

TEST(UpdatePackageTest, TheStandardPackagePassesWithItsTotalAndReportsRisingProgress)
{
    const std::vector<PackageEntry> entries = StandardEntries();
    RecordingSink sink;
    const CheckResult result = Check(entries, sink);
    EXPECT_EQ(result.total, ListedTotal(entries));
    EXPECT_EQ(result.version, "2.1.0");
    EXPECT_EQ(result.seconds, 5);
    EXPECT_EQ(sink.totalBytes.load(), result.total);
    EXPECT_EQ(sink.doneBytes.load(), result.total);
    // Must stop the test when it fails, since back() on an empty vector is undefined.
    ASSERT_FALSE(sink.fractions.empty());
    for (std::size_t i = 1; i < sink.fractions.size(); ++i)
        EXPECT_GT(sink.fractions[i], sink.fractions[i - 1]);
    EXPECT_FLOAT_EQ(sink.fractions.back(), 1.0f);
}

// Each case is a package; the check gives the listed total or 0.
struct PackageCase {
    // Becomes the test's name in the instantiation below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<PackageEntry> entries;
    // False means that the check gives 0, which includes a package whose digests match but whose
    // listed entries hold no bytes.
    bool valid;
};

// Most cases replace the standard listing with one that names only rootfs.tgz. The other stored
// entries then count as unlisted, and the total is the size of rootfs.tgz alone.
std::vector<PackageCase> PackageCases()
{
    const std::vector<PackageEntry> standard = StandardEntries();
    const std::string rootfs = standard[1].bytes;
    const std::string head = "VERSION 2.1.0\nTIME_EST 5 Seconds\n";
    const std::string rootfsLine = "rootfs.tgz " + Md5Text(rootfs) + "\n";
    std::string upper = Md5Text(rootfs);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    std::vector<PackageCase> cases;
    cases.push_back({"Standard", standard, true});
    cases.push_back({"NoInstallInfo", {standard[1], standard[2]}, false});
    {
        std::vector<PackageEntry> missing = standard;
        missing.erase(missing.begin() + 2);
        cases.push_back({"AListedEntryMissing", missing, false});
    }
    cases.push_back({"AWrongDigest", WithInfo(standard, head + "rootfs.tgz " + Md5Text("x") + "\n"), false});
    cases.push_back({"AnUppercaseDigest", WithInfo(standard, head + "rootfs.tgz " + upper + "\n"), false});
    cases.push_back({"AColonAfterTheKeyword", WithInfo(standard, "VERSION:2.1.0\nTIME_EST 5\n" + rootfsLine), true});
    cases.push_back({"OnlyTheKeyword", WithInfo(standard, "VERSION\nTIME_EST 5\n" + rootfsLine), false});
    cases.push_back({"Minutes", WithInfo(standard, "VERSION 2.1.0\nTIME_EST 2 Minutes\n" + rootfsLine), true});
    cases.push_back({"ATimeStartingWithALetter", WithInfo(standard, "VERSION 2.1.0\nTIME_EST x5\n" + rootfsLine), false});
    cases.push_back({"ABlankLine", WithInfo(standard, head + "\n" + rootfsLine), false});
    cases.push_back({"TwoSpaces", WithInfo(standard, head + "rootfs.tgz  " + Md5Text(rootfs) + "\n"), false});
    cases.push_back({"ATrailingSpace", WithInfo(standard, head + "rootfs.tgz " + Md5Text(rootfs) + " \n"), false});
    cases.push_back({"NoFinalLineFeed", WithInfo(standard, head + rootfsLine.substr(0, rootfsLine.size() - 1)), true});
    cases.push_back({"CrLf", WithInfo(standard, "VERSION 2.1.0\r\nTIME_EST 5\r\nrootfs.tgz " + Md5Text(rootfs) + "\r\n"), true});
    // The wrong digest comes first and the right one last, so this passes only if the later line
    // replaces the earlier.
    cases.push_back({"NameListedTwiceTheLastDigestCounts",
                     WithInfo(standard, head + "rootfs.tgz " + Md5Text("x") + "\n" + rootfsLine), true});
    cases.push_back({"NoFileLine", WithInfo(standard, head), false});
    // "rootfs.tgz" ends two stored names: the first in archive order is
    // taken, whose digest is listed here.
    {
        std::vector<PackageEntry> two = WithInfo(standard, head + rootfsLine);
        two.push_back({"2.1.0/oldrootfs.tgz", "old"});
        cases.push_back({"ANameEndingTwoStoredNamesTakesTheFirst", two, true});
        std::vector<PackageEntry> first = two;
        // The listing stays at index 0. The old file moves ahead of the real one, so its bytes are
        // compared with the real one's digest and fail.
        std::swap(first[1], first.back());
        cases.push_back({"TheFirstOfTwoDecidesTheDigest", first, false});
    }
    // A folder entry and unlisted entries: not checked, not counted.
    {
        std::vector<PackageEntry> more = WithInfo(standard, head + rootfsLine);
        // Inserted after WithInfo has run, because WithInfo overwrites whichever entry is first.
        more.insert(more.begin(), PackageEntry{"2.1.0/", ""});
        more.push_back({"2.1.0/notes.txt", "not listed"});
        cases.push_back({"AFolderEntryAndUnlistedEntries", more, true});
    }
    // A total under one chunk: no pause, no division by zero.
    {
        const std::string small = "tiny";
        cases.push_back({"SmallerThanOneChunk",
                         {{"2.1.0/install.info", head + "tiny.bin " + Md5Text(small) + "\n"}, {"2.1.0/tiny.bin", small}},
                         true});
    }
    // The digest of the empty file is right, but a sum of 0 bytes can't be told from a failure.
    cases.push_back({"AnEmptyListedEntryMakesTotalZero",
                     {{"install.info", head + "empty.bin " + Md5Text("") + "\n"}, {"empty.bin", ""}},
                     false});
    return cases;
}

class UpdatePackageCaseTest : public ::testing::TestWithParam<PackageCase> {};

// The expected total is worked out again from the parsed listing and the archive's own sizes, so a
// new case needs no number. Failing cases return before that, as a listed name may have no entry
// to look up.
TEST_P(UpdatePackageCaseTest, TheCheckGivesTheListedTotalOrZero)
{
    const PackageCase& c = GetParam();
    RecordingSink sink;
    const CheckResult result = Check(c.entries, sink);
    if (!c.valid) {
        EXPECT_EQ(result.total, 0u);
        return;
    }
    // The listed entries: the first stored entry ending with each name.
    TestSupport::MemoryUpdatePackage source(c.entries);
    OpenUpdatePackage package = OpenPackage(source);
    std::uint64_t expected = 0;
    std::string info;
    for (const PackageEntry& entry : c.entries)
        if (entry.name.find("install.info") != std::string::npos)
            info = entry.bytes;
    for (const auto& [name, digest] : InstallInfoListing::Parse(info).files)
        expected += static_cast<std::uint64_t>(package.archive->getEntry(FindPackageEntry(*package.archive, name))->uncompressedSize);
    EXPECT_EQ(result.total, expected);
    // Without this, an expected sum of 0 would let a failed check pass the comparison above.
    EXPECT_GT(result.total, 0u);
}

INSTANTIATE_TEST_SUITE_P(Packages, UpdatePackageCaseTest, ::testing::ValuesIn(PackageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The listing is present and readable here, and only the entry after it is gone, so a version or
// time written straight after parsing would show up.
TEST(UpdatePackageTest, OutputsAreWrittenOnlyOnceTheEntriesAreFound)
{
    std::vector<PackageEntry> entries = StandardEntries();
    entries.erase(entries.begin() + 1);
    RecordingSink sink;
    const CheckResult result = Check(entries, sink);
    EXPECT_EQ(result.total, 0u);
    EXPECT_EQ(result.version, "untouched");
    EXPECT_EQ(result.seconds, -1);
}

// The flag goes up inside the second report and no third follows. The total is still the full one,
// so it can't show that the digests were cut short.
TEST(UpdatePackageTest, ACancelDuringTheDigestsStopsAtTheNextChunkAndKeepsTheFlag)
{
    const std::vector<PackageEntry> entries = StandardEntries();
    RecordingSink sink;
    sink.cancelAt = 2;
    const CheckResult result = Check(entries, sink);
    EXPECT_TRUE(sink.cancelRequested.load());
    EXPECT_EQ(sink.fractions.size(), 2u);
    // The caller looks at the flag before the total.
    EXPECT_EQ(result.total, ListedTotal(entries));
}

TEST(UpdatePackageTest, HashUpdateFileDigestsInChunksAndFailsAShortRead)
{
    const std::string bytes = PseudoRandomBytes(3 * 0x20000 + 5, 9);
    RecordingSink sink;
    // Set by hand, because HashUpdateFile is called here without ReadInstallInfo, after which the
    // other tests find the total in place.
    sink.totalBytes = bytes.size();
    // The false makes the stream read from the string's own memory instead of a copy, so the
    // string must outlive it.
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    unsigned char digest[16];
    ASSERT_TRUE(HashUpdateFile(stream, static_cast<std::int64_t>(bytes.size()), digest, 0, sink));
    EXPECT_EQ(DigestText(digest), Md5Text(bytes));
    // Three full chunks and a last one of 5 bytes give four reports.
    EXPECT_EQ(sink.fractions.size(), 4u);

    // The stream holds 10 bytes while 11 are asked for, so the data ends one byte early.
    juce::MemoryInputStream shortStream(bytes.data(), 10, false);
    EXPECT_FALSE(HashUpdateFile(shortStream, 11, digest, 0, sink));

    // A cancel set before the first chunk: the digest of nothing.
    RecordingSink cancelled;
    cancelled.cancelRequested = true;
    juce::MemoryInputStream again(bytes.data(), bytes.size(), false);
    // A cancel still returns true, so the result separates a read failure from success but says
    // nothing about a cancel.
    ASSERT_TRUE(HashUpdateFile(again, static_cast<std::int64_t>(bytes.size()), digest, 0, cancelled));
    EXPECT_EQ(DigestText(digest), Md5Text(""));
}

TEST(UpdatePackageTest, BytesThatAreNoArchiveOpenNoEntries)
{
    // 16 is the length of the text without its terminating null.
    TestSupport::MemoryUpdatePackage notZip(juce::MemoryBlock("not a zip at all", 16));
    EXPECT_LT(OpenPackage(notZip).CountEntries(), 2);
    TestSupport::MemoryUpdatePackage empty{juce::MemoryBlock()};
    EXPECT_EQ(OpenPackage(empty).CountEntries(), 0);
    EmbeddedUpdatePackage missing("tessaloom_9_9_9_zip");
    EXPECT_EQ(OpenPackage(missing).CountEntries(), 0);
    EmbeddedUpdatePackage carried(UpdatePackageResourceName("tessaloom", "2.1.0"));
    EXPECT_EQ(OpenPackage(carried).CountEntries(), 5);
}

} // namespace
} // namespace Quorvane::Common
