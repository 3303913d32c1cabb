/*
 * Checks that a note number outside 0 to 127 is shifted by whole octaves into the nearest end of
 * the range.
 */
#include "MIDI/MidiNoteFolding.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

struct FoldCase {
    int note;
    int folded;
};

class MidiNoteFoldingTest : public testing::TestWithParam<FoldCase> {};

TEST_P(MidiNoteFoldingTest, FoldsByWholeOctavesKeepingThePitchClass)
{
    EXPECT_EQ(FoldIntoMidiNoteRange(GetParam().note), GetParam().folded);
}

// For example -13 + 24 = 11, 139 - 12 = 127 and 140 - 24 = 116; notes already in range stay as
// they are.
INSTANTIATE_TEST_SUITE_P(Cases, MidiNoteFoldingTest,
                         testing::Values(FoldCase{0, 0}, FoldCase{64, 64}, FoldCase{127, 127}, FoldCase{-1, 11},
                                         FoldCase{-2, 10}, FoldCase{-12, 0}, FoldCase{-13, 11}, FoldCase{-36, 0},
                                         FoldCase{-37, 11}, FoldCase{128, 116}, FoldCase{139, 127},
                                         FoldCase{140, 116}, FoldCase{163, 127}, FoldCase{164, 116}));

} // namespace
} // namespace Quorvane
