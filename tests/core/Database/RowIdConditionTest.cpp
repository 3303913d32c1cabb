/*
 * Compares the text that AppendRowIdCondition appends to a statement with the expected SQL;
 * nothing runs against a database. Ranges are half-open, so {4, 6} holds the ids 4 and 5. Runs of
 * at least the minimum length become BETWEEN terms, which come first, and the ids of shorter runs
 * fill IN lists of bounded size.
 */
#include "Database/RowIdCondition.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Quorvane {
namespace {

SparseSet<long> Set(std::initializer_list<std::pair<long, long>> ranges)
{
    SparseSet<long> set;
    for (const auto& [first, last] : ranges)
        set.AddRange(first, last);
    return set;
}

TEST(RowIdConditionTest, ARangePerRunAndListsOfIsolatedIds)
{
    struct Case {
        SparseSet<long> ids;
        int minRangeLength;
        int maxIdsPerList;
        const char* condition;
    };
    const Case cases[] = {
        {{}, 2, 50, "rowid IN()"},
        {Set({{4, 5}}), 2, 50, "rowid IN(4)"},
        {Set({{4, 6}}), 2, 50, "rowid BETWEEN 4 AND 5"},
        {Set({{1, 2}, {3, 4}, {10, 20}, {30, 31}}), 2, 50, "rowid BETWEEN 10 AND 19 OR rowid IN(1,3,30)"},
        {Set({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}), 2, 2, "rowid IN(1,3) OR rowid IN(5,7) OR rowid IN(9)"},
        {Set({{1, 4}, {8, 10}}), 3, 50, "rowid BETWEEN 1 AND 3 OR rowid IN(8,9)"},
        {Set({{-5, -3}, {2147483647L, 2147483649L}}), 2, 50,
            "rowid BETWEEN -5 AND -4 OR rowid BETWEEN 2147483647 AND 2147483648"},
    };
    for (const Case& c : cases) {
        SqlStatement statement("WHERE ");
        AppendRowIdCondition(statement, c.ids, c.minRangeLength, c.maxIdsPerList);
        EXPECT_EQ(statement.GetText(), std::string("WHERE ") + c.condition);
        EXPECT_TRUE(statement.GetValues().empty());
    }
}

TEST(RowIdConditionTest, ManyTermsAreGroupedAndStayProportionalToTheIntervals)
{
    SparseSet<long> ids;
    // Each step adds two ids and leaves out a third, 0 and 1, then 3 and 4, so the 5000 runs stay
    // apart.
    for (long first = 0; first < 3 * 5000; first += 3)
        ids.AddRange(first, first + 2);
    SqlStatement statement;
    AppendRowIdCondition(statement, ids, 2, 50);
    const std::string& text = statement.GetText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '('), std::count(text.begin(), text.end(), ')'));
    size_t terms = 0;
    for (size_t at = text.find("BETWEEN"); at != std::string::npos; at = text.find("BETWEEN", at + 1))
        ++terms;
    EXPECT_EQ(terms, 5000u);
    // The longest term with its OR, such as rowid BETWEEN 14997 AND 14998 OR, takes 33 characters,
    // which leaves 7 per run for the grouping parentheses.
    EXPECT_LT(text.size(), 5000u * 40);
    EXPECT_EQ(text.rfind("((rowid BETWEEN 0 AND 1 OR ", 0), 0u) << text.substr(0, 80);
}

} // namespace
} // namespace Quorvane
