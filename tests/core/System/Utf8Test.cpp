/*
 * Checks UTF-8 handling on byte strings written as hex escapes: the length of the sequence at an
 * offset, decoding to code points, and splitting into one string per character. Broken input shows
 * up as length 0, and as one U+FFFD per byte once decoded or split.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/Utf8.h"

namespace Quorvane {
namespace {

std::vector<char32_t> DecodeAll(const std::string& text)
{
    std::vector<char32_t> characters;
    std::size_t i = 0;
    // Ends only because DecodeUtf8 moves i forward itself, on a broken byte too.
    while (i < text.size())
        characters.push_back(DecodeUtf8(text, i));
    return characters;
}

TEST(Utf8Test, ValidSequencesOfEachLength)
{
    const std::string text = "A\xC3\x97\xE2\x82\xAC\xF0\x9F\x8E\xB9";
    EXPECT_EQ(Utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(Utf8SequenceLength(text, 1), 2u);
    EXPECT_EQ(Utf8SequenceLength(text, 3), 3u);
    EXPECT_EQ(Utf8SequenceLength(text, 6), 4u);
    EXPECT_EQ(DecodeAll(text), (std::vector<char32_t>{U'A', 0xD7, 0x20AC, 0x1F3B9}));
}

TEST(Utf8Test, BrokenSequencesGiveOneReplacementPerByte)
{
    // A stray continuation byte, an overlong slash, a surrogate, a value
    // beyond U+10FFFF, a lead byte without its continuation, a cut-off end.
    EXPECT_EQ(Utf8SequenceLength("\x80", 0), 0u);
    EXPECT_EQ(Utf8SequenceLength("\xC0\xAF", 0), 0u);
    EXPECT_EQ(Utf8SequenceLength("\xED\xA0\x80", 0), 0u);
    EXPECT_EQ(Utf8SequenceLength("\xF4\x90\x80\x80", 0), 0u);
    EXPECT_EQ(Utf8SequenceLength("\xC3" "A", 0), 0u);
    EXPECT_EQ(Utf8SequenceLength("\xE2\x82", 0), 0u);
    EXPECT_EQ(Utf8SequenceLength("A", 1), 0u) << "past the end";
    // C3 fails because A is no continuation byte, yet A survives; the cut-off E2 82 gives two
    // replacements.
    EXPECT_EQ(DecodeAll("\xC3" "A\xE2\x82"), (std::vector<char32_t>{0xFFFD, U'A', 0xFFFD, 0xFFFD}));
}

TEST(Utf8Test, SplitGivesWholeCharactersAndAReplacementPerBrokenByte)
{
    // The literal is split before b, which the hex escape would otherwise take as another digit.
    EXPECT_EQ(SplitUtf8Characters("a\xC3\x97" "b\xF0\x9F\x8E\xB9"),
              (std::vector<std::string>{"a", "\xC3\x97", "b", "\xF0\x9F\x8E\xB9"}));
    EXPECT_EQ(SplitUtf8Characters("\xC3" "A\xE2\x82"),
              (std::vector<std::string>{"\xEF\xBF\xBD", "A", "\xEF\xBF\xBD", "\xEF\xBF\xBD"}));
    EXPECT_TRUE(SplitUtf8Characters("").empty());
}

} // namespace
} // namespace Quorvane
