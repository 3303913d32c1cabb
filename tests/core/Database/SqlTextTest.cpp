/*
 * Runs tables of cases through two text helpers: one turns a string into a quoted SQL literal, the
 * other cuts a semicolon-terminated list into items. The list helper and the two-argument form of
 * the quoting helper must add to an output that already holds something, so the tests start those
 * from a non-empty one.
 */
#include "Database/SqlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane {
namespace {

using namespace std::string_literals;

struct QuoteCase {
    std::string text;
    std::string literal;
};

class QuoteSqlStringTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteSqlStringTest, DoublesQuotesAndKeepsEveryOtherByte)
{
    const QuoteCase& c = GetParam();
    EXPECT_EQ(QuoteSqlString(c.text), c.literal);

    std::string statement = "SELECT * FROM t WHERE Name = ";
    QuoteSqlString(c.text, statement);
    EXPECT_EQ(statement, "SELECT * FROM t WHERE Name = " + c.literal);
}

// Only the single quote is doubled: "it's" becomes 'it''s'. Bytes that are no valid UTF-8 pass
// unchanged, and the s suffix keeps what follows an embedded NUL.
INSTANTIATE_TEST_SUITE_P(Cases, QuoteSqlStringTest,
    testing::Values(QuoteCase{"", "''"}, QuoteCase{"it's", "'it''s'"}, QuoteCase{"'", "''''"},
        QuoteCase{"''", "''''''"}, QuoteCase{"x'; DROP TABLE t; --", "'x''; DROP TABLE t; --'"},
        QuoteCase{"a\0b'"s, "'a\0b'''"s}, QuoteCase{"\xC3\x28\xFF'\x80"s, "'\xC3\x28\xFF''\x80'"s},
        QuoteCase{"50% _x_", "'50% _x_'"}, QuoteCase{"\"double\"", "'\"double\"'"}));

struct SplitCase {
    std::string text;
    std::vector<std::string> items;
};

class SplitSemicolonListTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitSemicolonListTest, AddsEveryTerminatedItem)
{
    const SplitCase& c = GetParam();
    google::protobuf::RepeatedPtrField<std::string> items;
    items.Add()->assign("existing");
    SplitSemicolonList(c.text, items);
    // One more than the case lists, for the entry that was there before.
    ASSERT_EQ(static_cast<std::size_t>(items.size()), c.items.size() + 1) << c.text;
    EXPECT_EQ(items.Get(0), "existing");
    for (std::size_t i = 0; i < c.items.size(); ++i)
        EXPECT_EQ(items.Get(static_cast<int>(i + 1)), c.items[i]) << c.text;
}

// An item counts only once its semicolon is seen: "a;b" gives just "a", ";;" gives two empty
// items, and text without a separator gives none.
INSTANTIATE_TEST_SUITE_P(Cases, SplitSemicolonListTest,
    testing::Values(SplitCase{"a;b;", {"a", "b"}}, SplitCase{"a;b", {"a"}}, SplitCase{";;", {"", ""}},
        SplitCase{"", {}}, SplitCase{"no separator", {}}, SplitCase{"a;;b;", {"a", "", "b"}},
        SplitCase{";a;", {"", "a"}}, SplitCase{"Bass Synth;Lead, Mono;", {"Bass Synth", "Lead, Mono"}},
        SplitCase{"x\0y;\xFF;"s, {"x\0y"s, "\xFF"}}));

} // namespace
} // namespace Quorvane
