/*
 * Checks the SQL that is built for a view from its search condition, sort condition and read
 * columns. Each case fills the two conditions, builds the queries and compares the row-id query's
 * display text, in which the bound values are written out as literals. The text that really runs
 * is checked separately for holding placeholders in their place. A last test covers the start of
 * the record query, to which a page read adds its ids and the order clause.
 */
#include "Database/SoundDatabaseViewQueries.h"

#include "Database/SoundDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Db::SearchCondition;
using Db::SortCondition;

// What a search for texts starting with "ab" becomes when it isn't limited to one text column: one
// term per text column, joined with OR.
const std::string kAllTextColumns = "Name LIKE 'ab%' OR Genre LIKE 'ab%' OR InstrumentMainCategory LIKE 'ab%'"
                                    " OR InstrumentSubCategory LIKE 'ab%' OR Author LIKE 'ab%' OR SongTitle LIKE 'ab%'"
                                    " OR SongArtist LIKE 'ab%' OR Tag LIKE 'ab%' OR Collection LIKE 'ab%'"
                                    " OR Note LIKE 'ab%' OR Product LIKE 'ab%' OR AdditionalType LIKE 'ab%'";

void AddKey(SortCondition& sort, SortCondition::Key key, SortCondition::Order order)
{
    SortCondition::SortKeyOrder* entry = sort.add_sort_key_order();
    entry->set_key(key);
    entry->set_order(order);
}

struct RowIdQueryCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* title;
    std::function<void(SearchCondition&, SortCondition&)> fill;
    std::string expected; // display text of the row-id query
};

class RowIdQueryTest : public testing::TestWithParam<RowIdQueryCase> {};

TEST_P(RowIdQueryTest, DisplayTextAndBoundValues)
{
    // Never opened: building the queries takes just the table's name and column definitions.
    SoundDatabase database("SoundDatabase");
    SearchCondition search;
    SortCondition sort;
    GetParam().fill(search, sort);
    const SoundDatabaseViewQueries queries =
        BuildSoundDatabaseViewQueries(database, google::protobuf::RepeatedField<std::int32_t>(), sort, search);

    EXPECT_EQ(queries.rowIdQuery.GetDisplayText(), GetParam().expected);
    // Every text is a bound value: the text that runs holds no literal.
    const std::string& text = queries.rowIdQuery.GetText();
    // A text pasted into the statement would bring its quotes along, so a single quote here means
    // a value wasn't bound.
    EXPECT_EQ(text.find('\''), std::string::npos) << text;
    // A placeholder too many or too few would shift the values that follow it or make the
    // statement fail.
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '?')), queries.rowIdQuery.GetValues().size());
    // The record query uses the same order clause, so the records of a page come in the order of
    // the row ids.
    EXPECT_EQ(text.substr(text.size() - queries.orderClause.GetText().size()), queries.orderClause.GetText());
}

// Each expected order ends in ID ASC, whatever the sort keys, so rows that tie on the keys still
// have one fixed order and an index means the same row in each query.
const RowIdQueryCase kRowIdQueryCases[] = {
    {"Empty", [](SearchCondition&, SortCondition&) {}, "SELECT rowid FROM SoundDatabase ORDER BY ID ASC"},
    {"ProgramsAndPerformancesRatedThreeOrMoreByName",
        [](SearchCondition& s, SortCondition& o) {
            s.add_data_type(Db::DATA_TYPE_PROGRAM);
            s.add_data_type(Db::DATA_TYPE_PERFORMANCE);
            s.mutable_rating()->set_rating(3);
            s.mutable_rating()->set_comparison_operator(SearchCondition::INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO);
            AddKey(o, SortCondition::KEY_NAME, SortCondition::ORDER_DEFAULT);
        },
        "SELECT rowid FROM SoundDatabase WHERE DataType IN (4,5) AND Rating >= 3"
        " ORDER BY Name COLLATE NOCASE ASC, ID ASC"},
    {"UnknownDataTypeAlsoMatchesStoredTypesOutsideTheEnumeration",
        [](SearchCondition& s, SortCondition&) {
            // Unknown also takes in stored numbers that have no name here, such as 20 or -1. The
            // brackets keep the OR together when further terms are joined with AND.
            s.add_data_type(Db::DATA_TYPE_UNKNOWN);
            s.add_data_type(Db::DATA_TYPE_SAMPLE);
        },
        "SELECT rowid FROM SoundDatabase WHERE (DataType IN (0,1) OR DataType NOT BETWEEN 0 AND 19) ORDER BY ID ASC"},
    {"DefaultAndAscendingBothSortAscending",
        [](SearchCondition&, SortCondition& o) {
            // The rating is compared as a number and gets no NOCASE, unlike the text column after
            // it.
            AddKey(o, SortCondition::KEY_RATING, SortCondition::ORDER_DEFAULT);
            AddKey(o, SortCondition::KEY_AUTHOR, SortCondition::ORDER_ASCENDING);
        },
        "SELECT rowid FROM SoundDatabase ORDER BY Rating ASC, Author COLLATE NOCASE ASC, ID ASC"},
    {"BankAndProgramAscendingKeepsProgramBankFirst",
        [](SearchCondition&, SortCondition& o) { AddKey(o, SortCondition::KEY_BANK_AND_PROGRAM, SortCondition::ORDER_ASCENDING); },
        "SELECT rowid FROM SoundDatabase ORDER BY IsInProgramBank DESC, BankAndProgram ASC, ID ASC"},
    {"BankAndProgramDescendingKeepsProgramBankFirst",
        [](SearchCondition&, SortCondition& o) { AddKey(o, SortCondition::KEY_BANK_AND_PROGRAM, SortCondition::ORDER_DESCENDING); },
        "SELECT rowid FROM SoundDatabase ORDER BY IsInProgramBank DESC, BankAndProgram DESC, ID ASC"},
    {"NameDescendingThenIdAscending",
        [](SearchCondition&, SortCondition& o) { AddKey(o, SortCondition::KEY_NAME, SortCondition::ORDER_DESCENDING); },
        "SELECT rowid FROM SoundDatabase ORDER BY Name COLLATE NOCASE DESC, ID ASC"},
    {"TwoColumnKeysAndAKeyOutsideTheEnumeration",
        [](SearchCondition&, SortCondition& o) {
            // This key stands for two columns, and the default order makes both ascending.
            AddKey(o, SortCondition::KEY_COLLECTION_AND_INDEX, SortCondition::ORDER_DEFAULT);
            // A key without a column is left out, and the keys after it still count.
            AddKey(o, static_cast<SortCondition::Key>(99), SortCondition::ORDER_DESCENDING);
            // The descending order applies to both of the key's columns.
            AddKey(o, SortCondition::KEY_INSTRUMENT_CATEGORY, SortCondition::ORDER_DESCENDING);
            AddKey(o, SortCondition::KEY_NAME, SortCondition::ORDER_DEFAULT);
            // A repeated key is written out again, not merged with the first.
            AddKey(o, SortCondition::KEY_NAME, SortCondition::ORDER_DEFAULT);
        },
        "SELECT rowid FROM SoundDatabase ORDER BY Collection COLLATE NOCASE ASC, IndexInCollection ASC,"
        " InstrumentMainCategory COLLATE NOCASE DESC, InstrumentSubCategory COLLATE NOCASE DESC,"
        " Name COLLATE NOCASE ASC, Name COLLATE NOCASE ASC, ID ASC"},
    {"CollectionNameWithAQuote",
        [](SearchCondition& s, SortCondition&) {
            // The quote is doubled in the display text, where the value stands as an SQL literal.
            // In the text that runs the name is a bound value.
            s.add_collection_name("Kim's");
            s.add_collection_name("Factory");
        },
        "SELECT rowid FROM SoundDatabase WHERE Collection IN ('Kim''s','Factory') ORDER BY ID ASC"},
    {"KeywordKeepsPercentAndUnderscore",
        [](SearchCondition& s, SortCondition&) {
            // Percent and underscore go into the pattern as they are; just the quote is doubled
            // for display. With no search option set, the keyword may stand anywhere in the
            // column, hence a percent sign at both ends.
            s.set_keyword("a%_'");
            s.set_column_to_search(Db::COLUMN_AUTHOR);
        },
        "SELECT rowid FROM SoundDatabase WHERE Author LIKE '%a%_''%' ORDER BY ID ASC"},
    {"TagGroups",
        [](SearchCondition& s, SortCondition&) {
            // Tags within a group are alternatives, while the groups must all match: a or b, and
            // also c. The semicolon in the pattern means that a tag is found where a semicolon
            // follows it in the stored text.
            SearchCondition::TagGroup* first = s.add_tag_group();
            first->add_tag("a");
            first->add_tag("b");
            s.add_tag_group()->add_tag("c");
        },
        "SELECT rowid FROM SoundDatabase WHERE ((Tag LIKE '%a;%' OR Tag LIKE '%b;%') AND (Tag LIKE '%c;%'))"
        " ORDER BY ID ASC"},
    {"AdditionalTypeAlone",
        [](SearchCondition& s, SortCondition&) { s.add_additional_type("x"); },
        "SELECT rowid FROM SoundDatabase WHERE (AdditionalType LIKE '%x;%') ORDER BY ID ASC"},
    {"AdditionalTypesAfterAnEarlierTerm",
        [](SearchCondition& s, SortCondition&) {
            s.set_genre("Pop");
            // One of the wanted types is enough, so they are joined with OR. Excluded types are
            // joined with AND, since a record must have none of them.
            s.add_additional_type("x");
            s.add_additional_type("y");
            s.add_exclude_additional_type("u");
            s.add_exclude_additional_type("v");
        },
        "SELECT rowid FROM SoundDatabase WHERE Genre LIKE '%Pop;%' AND (AdditionalType LIKE '%x;%'"
        " OR AdditionalType LIKE '%y;%') AND (AdditionalType NOT LIKE '%u;%' AND AdditionalType NOT LIKE '%v;%')"
        " ORDER BY ID ASC"},
    {"InstrumentsWithOneOrBothCategories",
        [](SearchCondition& s, SortCondition&) {
            // A missing category adds no term, so this instrument is matched by its sub category
            // alone.
            s.add_instrument()->set_sub_category("s");
            Db::Instrument* both = s.add_instrument();
            both->set_main_category("Keys");
            both->set_sub_category("Piano");
            s.add_instrument()->set_main_category("Bass");
        },
        "SELECT rowid FROM SoundDatabase WHERE ((InstrumentSubCategory LIKE '%s;%') OR"
        " (InstrumentMainCategory LIKE '%Keys;%' AND InstrumentSubCategory LIKE '%Piano;%') OR"
        " (InstrumentMainCategory LIKE '%Bass;%')) ORDER BY ID ASC"},
    {"AnInstrumentWithoutCategoriesMatchesEveryRecord",
        [](SearchCondition& s, SortCondition&) {
            s.add_instrument()->set_main_category("Keys");
            // An instrument without categories fits any record. As the instruments are
            // alternatives, the whole instrument condition is then true and is left out, Keys
            // included; the product term remains.
            s.add_instrument();
            s.set_product("P");
        },
        "SELECT rowid FROM SoundDatabase WHERE Product='P' ORDER BY ID ASC"},
    {"KeywordStartsWithInName",
        [](SearchCondition& s, SortCondition&) {
            s.set_keyword("ab");
            // The percent sign then stands after the keyword only, so the match is tied to the
            // start of the name.
            s.set_keyword_search_option(SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH);
            s.set_column_to_search(Db::COLUMN_NAME);
        },
        "SELECT rowid FROM SoundDatabase WHERE Name LIKE 'ab%' ORDER BY ID ASC"},
    {"KeywordInAColumnWithoutCaseFlagSearchesEveryTextColumn",
        [](SearchCondition& s, SortCondition&) {
            s.set_keyword("ab");
            s.set_keyword_search_option(SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH);
            // The id isn't a text column, so the keyword is looked for in the text columns
            // instead. Brackets hold their OR terms together.
            s.set_column_to_search(Db::COLUMN_ID);
        },
        "SELECT rowid FROM SoundDatabase WHERE (" + kAllTextColumns + ") ORDER BY ID ASC"},
    {"KeywordInAColumnTheTableDoesNotKnow",
        [](SearchCondition& s, SortCondition&) {
            s.set_keyword("ab");
            s.set_keyword_search_option(SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH);
            // A column number outside the table is treated like a column that isn't text, not as
            // an error.
            s.set_column_to_search(static_cast<Db::Column>(77));
        },
        "SELECT rowid FROM SoundDatabase WHERE (" + kAllTextColumns + ") ORDER BY ID ASC"},
    {"KeywordEndsWith",
        [](SearchCondition& s, SortCondition&) {
            s.set_keyword("ab");
            s.set_keyword_search_option(SearchCondition::KEYWORD_SEARCH_OPTION_ENDS_WITH);
            s.set_column_to_search(Db::COLUMN_NOTE);
        },
        "SELECT rowid FROM SoundDatabase WHERE Note LIKE '%ab' ORDER BY ID ASC"},
    {"EveryFieldInItsOrder",
        [](SearchCondition& s, SortCondition&) {
            // The fields are filled in exactly the reverse of the expected order, which shows that
            // the terms follow the builder's own order and not that of the calls.
            s.mutable_write_protected()->set_write_protected(true);
            s.mutable_write_protected()->set_comparison_operator(SearchCondition::INT_OPERATOR_NOT_EQUAL_TO);
            s.add_exclude_additional_type("e");
            s.add_additional_type("a");
            s.set_product("p");
            s.add_collection_name("c");
            s.add_color(7);
            // The largest 32-bit unsigned value has to appear as such; passed through a signed
            // 32-bit type it would become -1.
            s.add_color(4294967295u);
            s.set_keyword("k");
            s.set_column_to_search(Db::COLUMN_NAME);
            s.add_tag_group()->add_tag("t");
            s.mutable_rating()->set_rating(2);
            // An operator outside the enumeration falls back to equality.
            s.mutable_rating()->set_comparison_operator(static_cast<SearchCondition::IntOperator>(9));
            // Gives double brackets: the inner pair belongs to the one instrument, the outer pair
            // to the list of alternatives.
            s.add_instrument()->set_main_category("m");
            s.set_genre("g");
            s.add_data_type(Db::DATA_TYPE_SCALE);
        },
        "SELECT rowid FROM SoundDatabase WHERE DataType IN (8) AND Genre LIKE '%g;%' AND"
        " ((InstrumentMainCategory LIKE '%m;%')) AND Rating == 2 AND ((Tag LIKE '%t;%')) AND Name LIKE '%k%'"
        " AND Color IN (7,4294967295) AND Collection IN ('c') AND Product='p' AND (AdditionalType LIKE '%a;%')"
        " AND (AdditionalType NOT LIKE '%e;%') AND WriteProtected != 1 ORDER BY ID ASC"},
    {"WriteProtectedEqualForEveryOtherOperator",
        [](SearchCondition& s, SortCondition&) {
            // Setting just the operator leaves the flag at its default of false, so the term
            // compares with 0. Of the operators tried, not-equal is kept as it is; greater-than
            // turns into equality.
            s.mutable_write_protected()->set_comparison_operator(SearchCondition::INT_OPERATOR_GREATER_THAN);
        },
        "SELECT rowid FROM SoundDatabase WHERE WriteProtected == 0 ORDER BY ID ASC"},
};

// Names each test after its case, so a failure shows the title and not an index.
INSTANTIATE_TEST_SUITE_P(SoundDatabaseViewQueries, RowIdQueryTest, testing::ValuesIn(kRowIdQueryCases),
    [](const testing::TestParamInfo<RowIdQueryCase>& info) { return std::string(info.param.title); });

TEST(SoundDatabaseViewQueriesTest, RecordQueryPrefixSelectsTheKnownReadColumns)
{
    SoundDatabase database("SoundDatabase");
    struct Case {
        std::vector<std::int32_t> columns;
        std::string expected;
    };
    // Without read columns the query selects everything. Known columns keep the order given, and
    // 99 and -1 are dropped. When none of the given columns is known, the query selects the ID
    // alone rather than falling back to everything.
    const Case cases[] = {
        {{}, "SELECT * FROM SoundDatabase WHERE rowid IN"},
        {{Db::COLUMN_NAME, 99, -1, Db::COLUMN_ID, Db::COLUMN_WRITE_PROTECTED},
            "SELECT Name,ID,WriteProtected FROM SoundDatabase WHERE rowid IN"},
        {{29}, "SELECT ID FROM SoundDatabase WHERE rowid IN"},
    };
    for (const Case& c : cases) {
        google::protobuf::RepeatedField<std::int32_t> columns(c.columns.begin(), c.columns.end());
        const SoundDatabaseViewQueries queries =
            BuildSoundDatabaseViewQueries(database, columns, SortCondition(), SearchCondition());
        // The prefix stops after IN, because the id list in its brackets differs from page to page
        // and is added by the reader.
        EXPECT_EQ(queries.recordQueryPrefix.GetDisplayText(), c.expected);
        // A page read takes just the prefix's text, so a value bound to it would be lost.
        EXPECT_TRUE(queries.recordQueryPrefix.GetValues().empty());
        // The leading space lets the clause be added directly after the closing bracket of the id
        // list.
        EXPECT_EQ(queries.orderClause.GetDisplayText(), " ORDER BY ID ASC");
    }
}

} // namespace
} // namespace Quorvane
