/*
 * Runs RowIdVectorExtraction on in-memory SQLite tables and compares the ids it collects with the
 * rows that Fill wrote. The extraction holds on to the caller's vector: constructing it empties
 * the vector, and each execution of the statement then appends to it. The position column gives
 * the queries a fixed row order.
 */
#include "Database/RowIdVectorExtraction.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

using namespace Poco::Data::Keywords;

class RowIdVectorExtractionTest : public testing::Test {
protected:
    // SQLite has to be known to Poco before a session can be made from its name, and the mSession
    // of each test is built after this has run.
    static void SetUpTestSuite() { Poco::Data::SQLite::Connector::registerConnector(); }

    // A table `name` whose column `v` returns `values` in the given order.
    void Fill(const std::string& name, const std::vector<std::optional<std::int64_t>>& values)
    {
        // The name goes into the text as it stands, so it has to be a plain identifier.
        mSession << "CREATE TABLE " + name + " (position INTEGER, v INTEGER)", now;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A new statement per row starts without bindings; bind copies its value, so the
            // temporary from the cast may end before execute.
            Poco::Data::Statement insert(mSession);
            insert << "INSERT INTO " + name + " (position, v) VALUES (?, ?)";
            const Poco::Int64 position = static_cast<Poco::Int64>(i);
            insert, bind(position);
            if (values[i])
                insert, bind(static_cast<Poco::Int64>(*values[i]));
            else
                insert, bind(Poco::Data::Keywords::null);
            insert.execute();
        }
    }

    // An in-memory database belongs to its one connection, so the tables of one test do not reach
    // the next.
    Poco::Data::Session mSession{"SQLite", ":memory:"};
};

struct ExtractionCase {
    const char* name;
    std::vector<std::optional<std::int64_t>> values;
    std::vector<std::int64_t> ids;
};

class RowIdVectorExtractionCaseTest : public RowIdVectorExtractionTest,
                                      public testing::WithParamInterface<ExtractionCase> {};

TEST_P(RowIdVectorExtractionCaseTest, AppendsTheFirstColumnInRowOrder)
{
    const ExtractionCase& c = GetParam();
    Fill("Arrival", c.values);

    // The old ids show that the constructor clears the vector.
    std::vector<std::int64_t> ids = {7, 8, 9};
    // The pointer kept here lets the row count be read after the statement has run.
    Poco::Data::AbstractExtraction::Ptr extraction = new RowIdVectorExtraction(ids, 100);
    EXPECT_TRUE(ids.empty()) << c.name;
    EXPECT_GE(ids.capacity(), 100u) << c.name;

    Poco::Data::Statement select(mSession);
    select << "SELECT v FROM Arrival ORDER BY position";
    select.addExtract(extraction);
    select.execute();

    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(extraction->numOfRowsHandled(), c.ids.size()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RowIdVectorExtractionCaseTest,
    testing::Values(ExtractionCase{"in row order, duplicates kept", {5, 3, 3, 4}, {5, 3, 3, 4}},
        ExtractionCase{
            "beyond 32 bits and negative", {4294967296LL, -2, 9000000000LL}, {4294967296LL, -2, 9000000000LL}},
        ExtractionCase{"NULL reads as 0", {std::nullopt, 2, std::nullopt}, {0, 2, 0}},
        ExtractionCase{"no rows", {}, {}}));

// Every execution hands over the statement's extractor anew; a statement run
// again, or a second statement of the same text (a new extractor within one
// execution), is read through its own.
TEST_F(RowIdVectorExtractionTest, EachStatementIsReadThroughItsOwnExtractor)
{
    Fill("First", {1, 2});
    Fill("Second", {30, 40, 50});

    std::vector<std::int64_t> ids;
    Poco::Data::Statement select(mSession);
    select << "SELECT v FROM First ORDER BY position";
    select.addExtract(new RowIdVectorExtraction(ids));
    select.execute();
    select.execute();
    // The second run adds 1 and 2 again, since only construction clears the vector.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 1, 2}));

    std::vector<std::int64_t> both;
    Poco::Data::Statement twice(mSession);
    twice << "SELECT v FROM First ORDER BY position; SELECT v FROM Second ORDER BY position";
    twice.addExtract(new RowIdVectorExtraction(both));
    twice.execute();
    EXPECT_EQ(both, (std::vector<std::int64_t>{1, 2, 30, 40, 50}));
}

} // namespace
} // namespace Quorvane
