/*
 * Feeds stored fuzzing inputs to the exercise functions as ordinary tests, so that inputs kept in
 * the corpus are run again with the normal test suite. Replay walks one corpus folder, hands the
 * bytes of its files to the given callable and returns how many it ran.
 */
#include "fuzz/PanelScriptExercise.h"
#include "fuzz/ScreenCommandExercise.h"
#include "fuzz/TextGlyphExercise.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace Quorvane {
namespace {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty vector and is still exercised, with size 0.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs `exercise` on every file of a kept corpus under tests/data.
template <class Exercise>
int Replay(const char* corpusName, Exercise exercise)
{
    // Found relative to this source file, so the test needs the source tree but no particular
    // working directory.
    const std::filesystem::path corpus = std::filesystem::path(__FILE__).parent_path() / "../../data" / corpusName;
    EXPECT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        const std::vector<std::uint8_t> bytes = ReadBytes(entry.path());
        exercise(bytes.data(), bytes.size());
        ++inputs;
    }
    return inputs;
}

TEST(FuzzCorpusReplayTest, ScreenCommands)
{
    // Requiring more than zero inputs keeps an emptied corpus from passing unnoticed.
    EXPECT_GT(Replay("ScreenCommandCorpus", Fuzzing::ExerciseScreenCommands), 0);
}

TEST(FuzzCorpusReplayTest, PanelScriptLines)
{
    EXPECT_GT(Replay("PanelScriptCorpus", Fuzzing::ExercisePanelScript), 0);
}

TEST(FuzzCorpusReplayTest, NamesThroughTheDecoderTheSplitAndTheGlyphMapping)
{
    EXPECT_GT(Replay("TextGlyphCorpus",
                     [](const std::uint8_t* data, std::size_t size) {
                         // A negative result counts as a failure, and the input is printed to
                         // identify it.
                         EXPECT_GE(Fuzzing::ExerciseTextGlyphs(data, size), 0) << std::string(
                             reinterpret_cast<const char*>(data), size);
                     }),
              0);
}

} // namespace
} // namespace Quorvane
