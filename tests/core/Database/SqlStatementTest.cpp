/*
 * Checks a statement that keeps SQL text with "?" placeholders apart from its list of bound
 * values. The display text is the two merged, each value written as an SQL literal. One test
 * builds a statement piece by piece and compares text, values and display, and the last follows
 * raw bytes through storage and display.
 */
#include "Database/SqlStatement.h"

#include <gtest/gtest.h>

#include <limits>

namespace Quorvane {
namespace {

struct DisplayCase {
    SqlStatement statement;
    const char* display;
};

TEST(SqlStatementTest, DisplayPutsEachValueInPlaceOfItsPlaceholder)
{
    const DisplayCase cases[] = {
        {SqlStatement("SELECT 1"), "SELECT 1"},
        {SqlStatement("SELECT * FROM t WHERE Name=?", {"it's"}), "SELECT * FROM t WHERE Name='it''s'"},
        {SqlStatement("VALUES(?,?,?,?,?)", {nullptr, 42, -7.5, "", BoundValue::Blob{0x00, 0xAB, 0x1f}}),
            "VALUES(NULL,42,-7.5,'',X'00AB1F')"},
        {SqlStatement("VALUES(?)", {std::numeric_limits<long>::min()}), "VALUES(-9223372036854775808)"},
        // A "?" inside a literal or a quoted name is no placeholder.
        {SqlStatement("SELECT '?', \"a?b\", ? WHERE x LIKE '%?''?%'", {"v"}),
            "SELECT '?', \"a?b\", 'v' WHERE x LIKE '%?''?%'"},
        // Placeholders without a value stay as they are.
        {SqlStatement("VALUES(?,?)", {1}), "VALUES(1,?)"},
        {SqlStatement("x=?", {"'); DROP TABLE t; --"}), "x='''); DROP TABLE t; --'"},
    };
    for (const DisplayCase& c : cases)
        EXPECT_EQ(c.statement.GetDisplayText(), c.display) << c.statement.GetText();
}

TEST(SqlStatementTest, BuildingKeepsValuesInPlaceholderOrder)
{
    SqlStatement tail("AND b=?", {"second"});
    SqlStatement statement;
    // AppendInteger writes its digits into the text, whereas AppendValue adds a "?" and a value.
    // AppendStatement brings the tail's text and value along, and Bind supplies the value for a
    // "?" already in the text.
    statement.Append("SELECT a FROM t WHERE id=").AppendInteger(-12).Append(" AND a=").AppendValue("first ").Append(" ")
        .AppendStatement(tail).Append(" LIMIT ?").Bind(3);
    EXPECT_EQ(statement.GetText(), "SELECT a FROM t WHERE id=-12 AND a=? AND b=? LIMIT ?");
    EXPECT_EQ(statement.GetValues(), (std::vector<BoundValue>{"first ", "second", 3}));
    EXPECT_EQ(statement.GetDisplayText(), "SELECT a FROM t WHERE id=-12 AND a='first ' AND b='second' LIMIT 3");
}

TEST(SqlStatementTest, TextValuesKeepEveryByte)
{
    // The length is given because a plain C string would end at the NUL.
    const std::string bytes("a\0b\xff\xfe'", 6);
    SqlStatement statement("?", {bytes});
    EXPECT_EQ(std::get<std::string>(statement.GetValues()[0].Get()), bytes);
    // Nine bytes: the six of the input, one more for the doubled quote and the two enclosing
    // quotes.
    EXPECT_EQ(statement.GetDisplayText(), std::string("'a\0b\xff\xfe'''", 9));
}

} // namespace
} // namespace Quorvane
