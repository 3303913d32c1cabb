/*
 * Runs CleanFileName over a table of texts, each given with its strict flag and the expected
 * result. The rows cover removed characters, trailing blanks, the length limit and characters of
 * more than one byte.
 */
#include "System/CleanFileName.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

struct CleanCase {
    std::string text;
    // In the rows below, strict also removes spaces and tabs, while letters outside ASCII stay.
    bool strict;
    std::string cleaned;
};

class CleanFileNameTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanFileNameTest, RemovesTheCharactersThatFileNamesMustNotHold)
{
    EXPECT_EQ(CleanFileName(GetParam().text, GetParam().strict), GetParam().cleaned);
}

// The limit counts bytes. 127 letters, two blanks and a b are cut to 127 letters and one blank,
// and dropping that blank leaves 127. In the last row the é takes bytes 128 and 129, so a plain
// cut would leave half of it.
INSTANTIATE_TEST_SUITE_P(
    Texts, CleanFileNameTest,
    ::testing::Values(CleanCase{"Grand Piano", false, "Grand Piano"}, CleanCase{"Grand Piano", true, "GrandPiano"},
                      CleanCase{"a\"b#c@d,e;f:g<h>i*j^k|l?m\\n/o.p\rq\nr", false, "abcdefghijklmnopqr"},
                      CleanCase{"tab\there", false, "tab\there"}, CleanCase{"tab\there", true, "tabhere"},
                      CleanCase{"../../etc/passwd", false, "etcpasswd"},
                      CleanCase{"Pad   \t", false, "Pad"}, CleanCase{"  lead", false, "  lead"},
                      CleanCase{"name.", false, "name"}, CleanCase{"", true, ""}, CleanCase{"....", false, ""},
                      CleanCase{"Bells (2)", false, "Bells (2)"}, CleanCase{"Ünïcødé", true, "Ünïcødé"},
                      // Cut to 128, then trailing blanks go.
                      CleanCase{std::string(127, 'a') + "  b", false, std::string(127, 'a')},
                      CleanCase{std::string(200, 'x'), false, std::string(128, 'x')},
                      // Removed characters do not count towards the 128.
                      CleanCase{std::string(100, '.') + std::string(128, 'y'), false, std::string(128, 'y')},
                      // A two-byte character across the cut is dropped whole.
                      CleanCase{std::string(127, 'a') + "é", false, std::string(127, 'a')}));

} // namespace
} // namespace Quorvane
