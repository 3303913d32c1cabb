#include "fuzz/PanelLinkExercise.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace Quorvane {
namespace {

TEST(PanelLinkCorpusReplayTest, EveryKeptInputRunsThroughTheParsersTheIndexAndThePanel)
{
    const std::filesystem::path corpus =
        std::filesystem::path(__FILE__).parent_path() / "../../../data/PanelLinkCorpus";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        Fuzzing::ExercisePanelLink(bytes.data(), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

TEST(PanelLinkCorpusReplayTest, AKnownStreamReachesThePanel)
{
    // Controller 0: Enter down and up (a click), the toggle down; controller
    // 1: the knob to the top, and an analog input the panel has no object
    // for (dropped).
    const std::vector<std::uint8_t> zero = {0x92, 3, 0, 9, 1, 0x92, 3, 0, 9, 0, 0x92, 3, 0, 10, 1};
    const std::vector<std::uint8_t> one = {0x94, 4, 0, 20, 0x7F, 0x7F, 0x94, 4, 0x7F, 0x7F, 0, 0};
    std::vector<std::uint8_t> stream;
    stream.push_back(static_cast<std::uint8_t>(zero.size() << 1));
    stream.insert(stream.end(), zero.begin(), zero.end());
    stream.push_back(static_cast<std::uint8_t>(one.size() << 1 | 1));
    stream.insert(stream.end(), one.begin(), one.end());
    // 3 messages (15 bytes) + 2 messages (12 bytes), a click, one drop,
    // Enable 1 and the knob's first reading only recorded (Level 500).
    const std::int64_t sum = Fuzzing::ExercisePanelLink(stream.data(), stream.size());
    const std::int64_t messages = 3 * 0x92 + 3 * 3 + 2 * 0x94 + 2 * 4;
    EXPECT_EQ(sum, messages + 1 + 1 + 1 + 500);
}

} // namespace
} // namespace Quorvane
