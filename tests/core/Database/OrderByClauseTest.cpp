/*
 * Checks that an ORDER BY clause is appended from a list of column names with one shared
 * direction, and that a bad name leaves the text alone.
 */
#include "Database/OrderByClause.h"

#include "Poco/Exception.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(AppendOrderByClauseTest, OneDirectionForEveryColumn)
{
    struct Case {
        std::vector<std::string> names;
        bool ascending;
        const char* clause;
    };
    const Case cases[] = {
        {{}, true, ""},
        {{"Name"}, true, " ORDER BY Name ASC"},
        {{"Collection", "ID"}, false, " ORDER BY Collection DESC,ID DESC"},
        {{"Bank", "Program_1", "ID"}, true, " ORDER BY Bank ASC,Program_1 ASC,ID ASC"},
    };
    // Both overloads get the same input, and their texts are compared so that they cannot drift
    // apart.
    for (const Case& c : cases) {
        std::string text = "SELECT x FROM t";
        AppendOrderByClause(text, c.names, c.ascending);
        EXPECT_EQ(text, std::string("SELECT x FROM t") + c.clause);
        SqlStatement statement("SELECT x FROM t");
        AppendOrderByClause(statement, c.names, c.ascending);
        EXPECT_EQ(statement.GetText(), text);
    }
}

TEST(AppendOrderByClauseTest, ANameThatIsNoIdentifierAppendsNothing)
{
    for (const char* name : {"Name; DROP TABLE t", "Name DESC", "'Name'", "", "1st", "Na\xC3\xA9me"}) {
        std::string text = "SELECT x FROM t";
        // The valid "ID" comes first, so the unchanged text below shows that names are checked
        // before any of the clause is appended.
        EXPECT_THROW(AppendOrderByClause(text, {"ID", name}, true), Poco::InvalidArgumentException) << name;
        EXPECT_EQ(text, "SELECT x FROM t");
    }
}

} // namespace
} // namespace Quorvane
