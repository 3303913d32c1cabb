// Every input the notification fuzzer kept goes to a joined client without a
// crash (and, in an address-sanitizer build, without a bad read), and the
// client still answers a checkpoint afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/ClientNotificationExercise.h"

namespace Quorvane {
namespace {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ClientFuzzCorpusTest, ReplaysTheNotificationCorpus)
{
    const std::filesystem::path corpus =
        std::filesystem::path(__FILE__).parent_path() / "../../../data/ClientNotificationCorpus";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    Fuzzing::ClientNotificationExercise exercise;
    int inputs = 0;
    testing::internal::CaptureStderr();
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        const std::vector<std::uint8_t> bytes = ReadBytes(entry.path());
        exercise.Run(bytes.data(), bytes.size());
        ++inputs;
    }
    // An empty input joins again when needed and passes a checkpoint.
    EXPECT_GE(exercise.Run(nullptr, 0), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_GT(inputs, 0);
}

} // namespace
} // namespace Quorvane
