/*
 * Feeds a table of byte strings to MakeValidUtf8 and IsValidUtf8 and checks them against each
 * other as well as against the expected repair. One test body runs per table row, so a new case
 * needs a new row and no new code.
 */
#include "rpcz/Server/Utf8Text.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

struct Utf8Case {
    std::string text;
    std::string valid;
};

class MakeValidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(MakeValidUtf8Test, ReplacesEachIllFormedSubsequenceByOneReplacementCharacter)
{
    EXPECT_EQ(MakeValidUtf8(GetParam().text), GetParam().valid);
    EXPECT_TRUE(IsValidUtf8(MakeValidUtf8(GetParam().text)));
    // A text counts as valid exactly when its expected repair equals it: "Grand Piano" must be
    // reported valid, and "\xFF\xFE" must not, since its repair is two replacement characters.
    EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().text == GetParam().valid);
}

const std::string kFffd = "\xEF\xBF\xBD";

// A truncated but so far correct prefix such as E2 82 gives one replacement, while in ED A0 80 the
// second byte cannot follow the first, so the three bytes give three. The split literals "a\x80"
// "b" keep the b out of the hex escape, and the row with a NUL passes its length 3 because a plain
// char pointer would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, MakeValidUtf8Test,
    ::testing::Values(Utf8Case{"", ""}, Utf8Case{"Grand Piano", "Grand Piano"},
                      Utf8Case{"\xC3\x9Cn\xC3\xAF", "\xC3\x9Cn\xC3\xAF"},
                      Utf8Case{"\xF0\x9F\x8E\xB9 keys", "\xF0\x9F\x8E\xB9 keys"},
                      Utf8Case{"a\x80" "b", "a" + kFffd + "b"},               // stray continuation
                      Utf8Case{"\xC0\xAF", kFffd + kFffd},                    // overlong lead
                      Utf8Case{"\xE0\x80\xAF", kFffd + kFffd + kFffd},        // overlong three bytes
                      Utf8Case{"\xED\xA0\x80", kFffd + kFffd + kFffd},        // surrogate
                      Utf8Case{"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd}, // above U+10FFFF
                      Utf8Case{"x\xE2\x82", "x" + kFffd},                    // truncated at the end
                      Utf8Case{"\xE2\x82x", kFffd + "x"},                    // truncated inside
                      Utf8Case{"\xF0\x9F\x8E", kFffd},
                      Utf8Case{"\xFF\xFE", kFffd + kFffd},
                      Utf8Case{std::string("a\0b", 3), std::string("a\0b", 3)},
                      // Long runs of ASCII around and before the sequences.
                      Utf8Case{"Warm Vintage Pad\xC3\xA9 Bright Strings", "Warm Vintage Pad\xC3\xA9 Bright Strings"},
                      Utf8Case{"01234567\x80", "01234567" + kFffd},         // right after eight bytes
                      Utf8Case{"012345678\xFF", "012345678" + kFffd},       // inside the next eight
                      Utf8Case{"0123456789abcdef\xE2\x82", "0123456789abcdef" + kFffd},
                      Utf8Case{"\xC3\xA9" "0123456789abcdef\xED\xA0\x80",
                               "\xC3\xA9" "0123456789abcdef" + kFffd + kFffd + kFffd}));

} // namespace
} // namespace Quorvane
