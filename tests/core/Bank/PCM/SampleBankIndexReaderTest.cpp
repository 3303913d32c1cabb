/*
 * Builds index files with the QuorvaneTools writer, some with deliberate damage, and checks what
 * the reader and the two follow-up checks accept. The reading tests go through a file in a
 * temporary folder, while the structure test works on the built bytes in memory. The structure
 * check fills a layout that the file check then needs, so the two run in that order. The last test
 * replays stored fuzz inputs through the same exercise function the fuzzer headers provide.
 */
#include "Bank/PCM/SampleBankIndexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Bank/PCM/SampleBankIndex_generated.h"
#include "core/Bank/PCM/SampleBankTestSupport.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "TestSupport/BuildPaths.h"
#include "fuzz/SampleBankIndexExercise.h"

namespace Quorvane {
namespace {

using QuorvaneTools::Damage;
using Testing::CountErrorLines;

// Copies the file byte for byte; binary mode keeps line endings unchanged. A file that cannot be
// opened yields an empty vector and no error.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SampleBankIndexReaderTest, ReadsAndVerifiesAWrittenIndex)
{
    Testing::TemporaryDataRoot root;
    const std::string path = root.GetPath() + "/index";
    const std::vector<std::uint8_t> index = QuorvaneTools::BuildIndex(QuorvaneTools::MakeStandardBank(0, 5));
    Testing::WriteFile(path, index);
    // A sound index must come back unchanged in both modes, so verification may refuse a buffer
    // but not alter it.
    for (const bool verify : {false, true}) {
        const std::optional<std::vector<std::uint8_t>> buffer = ReadSampleBankIndex(path, verify);
        ASSERT_TRUE(buffer.has_value());
        EXPECT_EQ(*buffer, index);
    }
}

TEST(SampleBankIndexReaderTest, RefusesBadFilesWithOneErrorLineWhateverVerifySays)
{
    Testing::TemporaryDataRoot root;
    const QuorvaneTools::BankContent design = QuorvaneTools::MakeStandardBank(2, 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Seven bytes is one short of the four-byte root offset plus four-byte identifier that open a
    // FlatBuffers file, so an identifier test without a length check would read past the end.
    std::vector<Case> cases = {
        {"wrong-identifier", QuorvaneTools::BuildIndex(design, Damage::WrongIdentifier)},
        {"truncated", QuorvaneTools::BuildIndex(design, Damage::Truncated)},
        {"garbage", QuorvaneTools::BuildIndex(design, Damage::GarbageBytes)},
        {"missing-field", QuorvaneTools::BuildIndex(design, Damage::MissingRequiredField)},
        {"seven-bytes", {0, 0, 0, 0, 'Z', 'B', 'n'}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        const std::string path = root.GetPath() + "/" + c.name;
        Testing::WriteFile(path, c.bytes);
        for (const bool verify : {false, true}) {
            // Capturing anew for each call makes the count of one apply to a single read, not to
            // both modes together.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(ReadSampleBankIndex(path, verify).has_value()) << c.name;
            const std::string errors = testing::internal::GetCapturedStderr();
            EXPECT_EQ(CountErrorLines(errors), 1) << c.name << ": " << errors;
            EXPECT_NE(errors.find(path), std::string::npos) << errors;
        }
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadSampleBankIndex(root.GetPath() + "/absent", true).has_value());
    EXPECT_EQ(CountErrorLines(testing::internal::GetCapturedStderr()), 1);
}

TEST(SampleBankIndexReaderTest, StructureCheckResolvesLinksAndCountsFiles)
{
    const std::vector<std::uint8_t> index = QuorvaneTools::BuildIndex(QuorvaneTools::MakeStandardBank(0, 5));
    const auto* root = ZarnSampleBank::GetSampleBankIndex(index.data());
    SampleBankIndexLayout layout;
    std::string fault;
    // `root` points into `index`, so the vector must stay alive and unchanged while the layout is
    // checked.
    ASSERT_TRUE(CheckSampleBankIndexStructure(*root, layout, fault)) << fault;
    EXPECT_EQ(layout.pcmFileCount, 2);
    ASSERT_EQ(layout.dataSamples.size(), root->samples()->size());
    // The layout has one entry per sample, each the position of a sample that holds PCM data
    // itself. A sample that links to another must therefore resolve to one whose source is a
    // PcmDataRecord.
    for (std::size_t i = 0; i < layout.dataSamples.size(); ++i) {
        const auto* target = root->samples()->Get(static_cast<flatbuffers::uoffset_t>(layout.dataSamples[i]));
        EXPECT_NE(target->source_as_PcmDataRecord(), nullptr) << i;
    }
    // A PCM file of no data holds none of the samples.
    std::vector<std::int64_t> sizes(2, 1 << 24);
    // Both files are given 1 << 24, that is 16777216 bytes, which is enough for the samples of
    // this bank.
    EXPECT_TRUE(CheckSampleBankIndexFiles(*root, layout, sizes, fault)) << fault;
    sizes[1] = 0;
    EXPECT_FALSE(CheckSampleBankIndexFiles(*root, layout, sizes, fault));
    // A size of -1 is reported as a missing file, unlike 0, which is a file that exists but is too
    // short.
    sizes[1] = -1;
    EXPECT_FALSE(CheckSampleBankIndexFiles(*root, layout, sizes, fault));
    EXPECT_NE(fault.find("missing"), std::string::npos) << fault;
}

// Every input the fuzzer kept goes through the reader, the checks and the
// bank without a crash (and, in an address-sanitizer build, without a bad
// read).
TEST(SampleBankIndexReaderTest, ReplaysTheFuzzCorpus)
{
    const std::filesystem::path corpus =
        std::filesystem::path(TestSupport::BuildPaths::SourceRoot()) / "tests" / "data" / "SampleBankIndexCorpus";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    Testing::TemporaryDataRoot root;
    int inputs = 0;
    // Refused inputs may print errors; they are captured and dropped, since only surviving each
    // input matters here.
    testing::internal::CaptureStderr();
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        const std::vector<std::uint8_t> bytes = ReadBytes(entry.path());
        Fuzzing::ExerciseSampleBankIndex(bytes.data(), bytes.size());
        ++inputs;
    }
    testing::internal::GetCapturedStderr();
    // Without this an empty corpus folder would pass while replaying nothing.
    EXPECT_GT(inputs, 0);
}

} // namespace
} // namespace Quorvane
