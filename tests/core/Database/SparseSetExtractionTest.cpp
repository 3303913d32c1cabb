/*
 * Tests reading a query's first column straight into a SparseSet through Poco's extraction
 * interface, against an in-memory SQLite database. The parameterised test fills a table in a
 * chosen arrival order, attaches the extraction to a SELECT and compares the resulting boundaries.
 * The last test uses the into() form on row ids and runs the same statement twice.
 */
#include "Database/SparseSetExtraction.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

using namespace Poco::Data::Keywords;
using IdExtraction = Poco::Data::Extraction<SparseSet<long>>;

class SparseSetExtractionTest : public testing::Test {
protected:
    // The connector must be registered before a session named "SQLite" can be opened. This runs
    // once before the first test object, and with it mSession, is built.
    static void SetUpTestSuite() { Poco::Data::SQLite::Connector::registerConnector(); }

    // A table whose column `v` returns `values` in the given order.
    void Fill(const std::vector<std::optional<long>>& values)
    {
        // The position column preserves the arrival order, because SQL promises no row order
        // without ORDER BY.
        mSession << "CREATE TABLE Arrival (position INTEGER, v INTEGER)", now;
        for (std::size_t i = 0; i < values.size(); ++i) {
            Poco::Data::Statement insert(mSession);
            insert << "INSERT INTO Arrival (position, v) VALUES (?, ?)";
            const long position = static_cast<long>(i);
            insert, bind(position);
            if (values[i])
                insert, bind(*values[i]);
            else
                insert, bind(Poco::Data::Keywords::null);
            insert.execute();
        }
    }

    // An in-memory database belongs to its session, so each test starts without tables and can
    // create them anew.
    Poco::Data::Session mSession{"SQLite", ":memory:"};
};

struct ExtractionCase {
    const char* name;
    std::vector<std::optional<long>> values;
    long defaultValue;
    std::vector<long> boundaries;
};

class SparseSetExtractionCaseTest : public SparseSetExtractionTest,
                                    public testing::WithParamInterface<ExtractionCase> {};

TEST_P(SparseSetExtractionCaseTest, FillsTheSetFromTheFirstColumn)
{
    const ExtractionCase& c = GetParam();
    Fill(c.values);

    SparseSet<long> ids;
    // Old content that constructing the extraction has to clear, before any row is read.
    ids.AddRange(100, 200);
    IdExtraction::Ptr extraction = new IdExtraction(ids, c.defaultValue);
    EXPECT_TRUE(ids.IsEmpty()) << c.name;

    Poco::Data::Statement select(mSession);
    select << "SELECT v FROM Arrival ORDER BY position";
    select.addExtract(extraction);
    select.execute();

    EXPECT_EQ(ids.GetBoundaries(), c.boundaries) << c.name;
    // The handled count is the number of distinct ids, not of rows: 4, 4, 5, 4 arrive as four rows
    // but count as 2.
    EXPECT_EQ(extraction->numOfRowsHandled(), static_cast<std::size_t>(ids.Count())) << c.name;
}

// Each boundary list alternates a start with an end that is not included. For 9, 7, 8, 1 the ids 7
// to 9 join into 7, 10, and 1 stands alone as 1, 2. A NULL takes the default, so 6 and NULL with
// default 7 give 6, 8.
INSTANTIATE_TEST_SUITE_P(Cases, SparseSetExtractionCaseTest,
    testing::Values(ExtractionCase{"ascending runs", {1, 2, 3, 10, 11}, 0, {1, 4, 10, 12}},
        ExtractionCase{"out of order", {5, 3, 4}, 0, {3, 6}},
        ExtractionCase{"duplicates", {4, 4, 5, 4}, 0, {4, 6}},
        ExtractionCase{"descending", {9, 7, 8, 1}, 0, {1, 2, 7, 10}},
        ExtractionCase{"beyond 32 bits", {4294967295L, 4294967296L, 9000000000L}, 0,
            {4294967295L, 4294967297L, 9000000000L, 9000000001L}},
        ExtractionCase{"NULL reads as the default", {std::nullopt, 2, std::nullopt}, 0, {0, 1, 2, 3}},
        ExtractionCase{"NULL with another default", {6, std::nullopt}, 7, {6, 8}},
        ExtractionCase{"no rows", {}, 0, {}}));

TEST_F(SparseSetExtractionTest, RowIdQueryBuildsFewBoundariesAndLaterExecutionsAdd)
{
    mSession << "CREATE TABLE Sounds (Name VARCHAR)", now;
    mSession << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO Sounds (rowid, Name) SELECT i, 'x' FROM n",
        now;
    // Leaves 1 to 999 and 2000 to 5000. The query stops at 4000, so it yields 999 + 2001 = 3000
    // ids in just two intervals.
    mSession << "DELETE FROM Sounds WHERE rowid BETWEEN 1000 AND 1999", now;

    SparseSet<long> ids;
    Poco::Data::Statement select(mSession);
    select << "SELECT rowid FROM Sounds WHERE rowid <= 4000 ORDER BY rowid", into(ids);
    select.execute();
    EXPECT_EQ(ids.GetBoundaries(), (std::vector<long>{1, 1000, 2000, 4001}));
    EXPECT_EQ(ids.Count(), 3000);

    mSession << "INSERT INTO Sounds (rowid, Name) VALUES (1500, 'y')", now;
    // Running the statement again adds to the set and does not clear it: the ids already present
    // change nothing, and the new row 1500 appears as its own interval in the gap.
    select.execute();
    EXPECT_EQ(ids.GetBoundaries(), (std::vector<long>{1, 1000, 1500, 1501, 2000, 4001}));
}

} // namespace
} // namespace Quorvane
