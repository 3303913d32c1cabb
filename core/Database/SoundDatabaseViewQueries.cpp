/*
 * Turns a view's search condition, sort condition and read columns into SQL text. WhereBuilder
 * joins the criteria that are set with AND, and BuildSortColumns expands the sort keys into
 * columns. BuildSoundDatabaseViewQueries combines them into a query for the ordered row ids, a
 * record query left open for a list of row ids, and the ORDER BY clause that both share. The
 * shared clause matters: a page's records have to come back in the order in which the row ids were
 * listed.
 */
#include "Database/SoundDatabaseViewQueries.h"

#include "Database/SoundDatabase.pb.h"

#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {
namespace {

using ZarnProtocolMessage::SoundDatabase::SearchCondition;
using ZarnProtocolMessage::SoundDatabase::SortCondition;
namespace Db = ZarnProtocolMessage::SoundDatabase;

constexpr std::string_view kListSeparator = ";";

const std::string& ColumnName(const SQLiteDatabase& database, std::int32_t column)
{
    // Static because the function returns a reference, which has to stay valid when the table does
    // not have the column.
    static const std::string kNone;
    const SQLiteDatabase::ColumnDefinition* definition = database.GetColumn(column);
    return definition ? definition->name : kNone;
}

// The operator brings its own spaces, since nothing is added between the parts.
void AppendLike(SqlStatement& where, const std::string& column, std::string_view op, std::string pattern)
{
    where.Append(column).Append(op).AppendValue(std::move(pattern));
}

// "%text%"
std::string ContainsPattern(std::string_view text)
{
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.push_back('%');
    pattern.append(text);
    pattern.push_back('%');
    return pattern;
}

// column LIKE '%text%'
void AppendContains(SqlStatement& where, const std::string& column, std::string_view text)
{
    AppendLike(where, column, " LIKE ", ContainsPattern(text));
}

void AppendExcludes(SqlStatement& where, const std::string& column, std::string_view text)
{
    AppendLike(where, column, " NOT LIKE ", ContainsPattern(text));
}

// Ends the search text with the list separator, so that a match has to stop at the end of an
// element: "Rock" becomes "Rock;" and finds "Pop;Rock;" but not "Rockabilly;".
std::string ListElement(const std::string& text)
{
    return text + std::string(kListSeparator);
}

const char* IntOperatorText(int op)
{
    switch (op) {
    case SearchCondition::INT_OPERATOR_NOT_EQUAL_TO: return " != ";
    case SearchCondition::INT_OPERATOR_GREATER_THAN: return " > ";
    case SearchCondition::INT_OPERATOR_LESS_THAN: return " < ";
    case SearchCondition::INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO: return " >= ";
    case SearchCondition::INT_OPERATOR_LESS_THAN_OR_EQUAL_TO: return " <= ";
    // Equality is also the fallback for an operator value that is not listed above.
    default: return " == ";
    }
}

// Collects one WHERE condition, without the keyword itself. A builder serves a single Build, which
// moves the finished statement out, and the database has to outlive it because only a reference is
// kept.
class WhereBuilder {
public:
    explicit WhereBuilder(const SQLiteDatabase& database) : mDatabase(database) {}

    SqlStatement Build(const SearchCondition& search)
    {
        AddDataTypes(search);
        if (!search.genre().empty()) {
            Next();
            AppendContains(mWhere, Name(Db::COLUMN_GENRE), ListElement(search.genre()));
        }
        AddInstruments(search);
        // Tested by presence and not by value, so a rating of 0 is still a criterion.
        if (search.has_rating()) {
            Next();
            mWhere.Append(Name(Db::COLUMN_RATING))
                .Append(IntOperatorText(search.rating().comparison_operator()))
                .AppendInteger(search.rating().rating());
        }
        AddTagGroups(search);
        AddKeyword(search);
        if (!search.color().empty()) {
            Next();
            mWhere.Append(Name(Db::COLUMN_COLOR)).Append(" IN (");
            // The comma goes before each value but the first: colors 2 and 5 give "IN (2,5)".
            for (int i = 0; i < search.color_size(); ++i)
                (i > 0 ? mWhere.Append(",") : mWhere).AppendInteger(search.color(i));
            mWhere.Append(")");
        }
        if (!search.collection_name().empty()) {
            Next();
            mWhere.Append(Name(Db::COLUMN_COLLECTION_NAME)).Append(" IN (");
            for (int i = 0; i < search.collection_name_size(); ++i)
                (i > 0 ? mWhere.Append(",") : mWhere).AppendValue(search.collection_name(i));
            mWhere.Append(")");
        }
        if (!search.product().empty()) {
            Next();
            mWhere.Append(Name(Db::COLUMN_PRODUCT)).Append("=").AppendValue(search.product());
        }
        AddTypeGroup(search.additional_type(), true);
        AddTypeGroup(search.exclude_additional_type(), false);
        // Only "not equal" is told apart here; with any other operator the flag is compared for
        // equality.
        if (search.has_write_protected()) {
            Next();
            const bool differs =
                search.write_protected().comparison_operator() == SearchCondition::INT_OPERATOR_NOT_EQUAL_TO;
            mWhere.Append(Name(Db::COLUMN_WRITE_PROTECTED))
                .Append(differs ? " != " : " == ")
                .Append(search.write_protected().write_protected() ? "1" : "0");
        }
        return std::move(mWhere);
    }

private:
    const std::string& Name(std::int32_t column) const { return ColumnName(mDatabase, column); }

    // Call it right before appending a criterion, and only once it is certain that something
    // follows; otherwise the condition would end in a dangling AND. The first criterion gets no
    // AND because the text is still empty.
    void Next()
    {
        if (!mWhere.GetText().empty())
            mWhere.Append(" AND ");
    }

    void AddDataTypes(const SearchCondition& search)
    {
        if (search.data_type().empty())
            return;
        Next();
        bool withUnknown = false;
        for (int type : search.data_type())
            withUnknown = withUnknown || type == Db::DATA_TYPE_UNKNOWN;
        const std::string& column = Name(Db::COLUMN_DATA_TYPE);
        // AND binds tighter than OR in SQL, so without these brackets the OR below would let
        // records past the other criteria.
        if (withUnknown)
            mWhere.Append("(");
        mWhere.Append(column).Append(" IN (");
        for (int i = 0; i < search.data_type_size(); ++i)
            (i > 0 ? mWhere.Append(",") : mWhere).AppendInteger(search.data_type(i));
        mWhere.Append(")");
        // A stored type outside the enumeration reads as unknown.
        if (withUnknown) {
            mWhere.Append(" OR ").Append(column).Append(" NOT BETWEEN ")
                .AppendInteger(Db::DataType_MIN).Append(" AND ").AppendInteger(Db::DataType_MAX).Append(")");
        }
    }

    void AddInstruments(const SearchCondition& search)
    {
        if (search.instrument().empty())
            return;
        // The entries are joined with OR, so one that matches everything makes the whole criterion
        // pointless. This is settled before Next, while nothing has been written yet.
        for (const Db::Instrument& instrument : search.instrument()) {
            if (instrument.main_category().empty() && instrument.sub_category().empty())
                return; // this entry matches every record
        }
        Next();
        mWhere.Append("(");
        for (int i = 0; i < search.instrument_size(); ++i) {
            const Db::Instrument& instrument = search.instrument(i);
            if (i > 0)
                mWhere.Append(" OR ");
            mWhere.Append("(");
            // An entry with both categories needs both to match, and an empty one is left out.
            // Main "Synth" with sub "Lead" looks for "%Synth;%" in one column and "%Lead;%" in the
            // other.
            const bool withMain = !instrument.main_category().empty();
            if (withMain)
                AppendContains(mWhere, Name(Db::COLUMN_INSTRUMENT_MAIN_CATEGORY),
                    ListElement(instrument.main_category()));
            if (!instrument.sub_category().empty()) {
                if (withMain)
                    mWhere.Append(" AND ");
                AppendContains(mWhere, Name(Db::COLUMN_INSTRUMENT_SUB_CATEGORY),
                    ListElement(instrument.sub_category()));
            }
            mWhere.Append(")");
        }
        mWhere.Append(")");
    }

    // A record needs at least one tag from every group. The groups {Warm, Bright} and {Bass} give
    // "(Warm OR Bright) AND (Bass)", each tag standing for its LIKE test.
    void AddTagGroups(const SearchCondition& search)
    {
        if (search.tag_group().empty())
            return;
        Next();
        mWhere.Append("(");
        for (int g = 0; g < search.tag_group_size(); ++g) {
            if (g > 0)
                mWhere.Append(" AND ");
            mWhere.Append("(");
            const SearchCondition::TagGroup& group = search.tag_group(g);
            for (int t = 0; t < group.tag_size(); ++t) {
                if (t > 0)
                    mWhere.Append(" OR ");
                AppendContains(mWhere, Name(Db::COLUMN_TAG), ListElement(group.tag(t)));
            }
            mWhere.Append(")");
        }
        mWhere.Append(")");
    }

    void AddKeyword(const SearchCondition& search)
    {
        if (search.keyword().empty())
            return;
        std::string pattern;
        // For the keyword "pad" the patterns are "pad%", "%pad" and, for any other option,
        // "%pad%".
        switch (search.keyword_search_option()) {
        case SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH: pattern = search.keyword() + "%"; break;
        case SearchCondition::KEYWORD_SEARCH_OPTION_ENDS_WITH: pattern = "%" + search.keyword(); break;
        default: pattern = "%" + search.keyword() + "%"; break;
        }
        const SQLiteDatabase::ColumnDefinition* column = mDatabase.GetColumn(search.column_to_search());
        // The requested column is searched alone only if it exists and carries the no-case flag.
        // Otherwise the keyword may match in any of the case-insensitive columns.
        if (column && (column->flags & SQLiteDatabase::COLUMN_NOCASE)) {
            Next();
            AppendLike(mWhere, column->name, " LIKE ", pattern);
            return;
        }
        std::vector<std::string> names;
        mDatabase.GetCaseInsensitiveColumnNames(names);
        if (names.empty())
            return; // a table without text columns has nothing to search
        Next();
        mWhere.Append("(");
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0)
                mWhere.Append(" OR ");
            AppendLike(mWhere, names[i], " LIKE ", pattern);
        }
        mWhere.Append(")");
    }

    // With `include`, a record needs at least one of the types; without it, it must have none of
    // them, so the NOT LIKE tests are joined with AND. For types A and B that is "A or B" against
    // "not A and not B". The group writes its own leading AND instead of calling Next.
    void AddTypeGroup(const google::protobuf::RepeatedPtrField<std::string>& types, bool include)
    {
        if (types.empty())
            return;
        mWhere.Append(mWhere.GetText().empty() ? "(" : " AND (");
        for (int i = 0; i < types.size(); ++i) {
            if (i > 0)
                mWhere.Append(include ? " OR " : " AND ");
            if (include)
                AppendContains(mWhere, Name(Db::COLUMN_ADDITIONAL_TYPE), ListElement(types[i]));
            else
                AppendExcludes(mWhere, Name(Db::COLUMN_ADDITIONAL_TYPE), ListElement(types[i]));
        }
        mWhere.Append(")");
    }

    const SQLiteDatabase& mDatabase;
    SqlStatement mWhere;
};

// One term of the ORDER BY clause.
struct SortColumn {
    std::int32_t column;
    bool ascending;
};

// The order of the sort keys is their precedence. A key that covers two columns, such as the
// instrument category, adds the main column before the sub column, both in the key's direction. An
// order other than descending counts as ascending, and unknown keys are dropped.
std::vector<SortColumn> BuildSortColumns(const SortCondition& sort)
{
    std::vector<SortColumn> columns;
    for (const SortCondition::SortKeyOrder& entry : sort.sort_key_order()) {
        const bool ascending = entry.order() != SortCondition::ORDER_DESCENDING;
        auto add = [&](std::int32_t column) { columns.push_back({column, ascending}); };
        switch (entry.key()) {
        case SortCondition::KEY_DATA_TYPE: add(Db::COLUMN_DATA_TYPE); break;
        case SortCondition::KEY_NAME: add(Db::COLUMN_NAME); break;
        case SortCondition::KEY_INSTRUMENT_CATEGORY:
            add(Db::COLUMN_INSTRUMENT_MAIN_CATEGORY);
            add(Db::COLUMN_INSTRUMENT_SUB_CATEGORY);
            break;
        case SortCondition::KEY_AUTHOR: add(Db::COLUMN_AUTHOR); break;
        case SortCondition::KEY_SONG_TITLE: add(Db::COLUMN_SONG_TITLE); break;
        case SortCondition::KEY_SONG_ARTIST: add(Db::COLUMN_SONG_ARTIST); break;
        case SortCondition::KEY_CREATED_TIME: add(Db::COLUMN_CREATED_DATE_TIME); break;
        case SortCondition::KEY_LAST_MODIFIED_TIME: add(Db::COLUMN_LAST_MODIFIED_DATE_TIME); break;
        case SortCondition::KEY_LAST_ACCESSED_TIME: add(Db::COLUMN_LAST_ACCESSED_DATE_TIME); break;
        case SortCondition::KEY_TOTAL_PLAY_TIME: add(Db::COLUMN_TOTAL_PLAY_TIME); break;
        case SortCondition::KEY_RATING: add(Db::COLUMN_RATING); break;
        case SortCondition::KEY_COLLECTION_AND_INDEX:
            add(Db::COLUMN_COLLECTION_NAME);
            add(Db::COLUMN_INDEX_IN_COLLECTION);
            break;
        case SortCondition::KEY_COLOR: add(Db::COLUMN_COLOR); break;
        case SortCondition::KEY_BANK_AND_PROGRAM:
            // Records in the program bank first, whatever the direction.
            columns.push_back({Db::COLUMN_IS_IN_PROGRAM_BANK, false});
            add(Db::COLUMN_BANK_AND_PROGRAM);
            break;
        case SortCondition::KEY_PRODUCT: add(Db::COLUMN_PRODUCT); break;
        case SortCondition::KEY_ADDITIONAL_TYPE: add(Db::COLUMN_ADDITIONAL_TYPE); break;
        case SortCondition::KEY_WRITE_PROTECTED: add(Db::COLUMN_WRITE_PROTECTED); break;
        default: break;
        }
    }
    // The id comes last to settle ties. The row ids and the records are read by separate queries,
    // and rows that are equal in all the chosen columns could otherwise come back in a different
    // order from each.
    columns.push_back({Db::COLUMN_ID, true});
    return columns;
}

} // namespace

SoundDatabaseViewQueries BuildSoundDatabaseViewQueries(const SQLiteDatabase& database,
    const google::protobuf::RepeatedField<std::int32_t>& readColumns,
    const SortCondition& sortCondition, const SearchCondition& searchCondition)
{
    SoundDatabaseViewQueries queries;
    const SqlStatement where = WhereBuilder(database).Build(searchCondition);

    queries.orderClause.Append(" ORDER BY ");
    // Tracks whether a term was written, not the loop position, because columns the table lacks
    // are skipped; a skipped first column would otherwise leave a comma at the start.
    bool first = true;
    for (const SortColumn& sortColumn : BuildSortColumns(sortCondition)) {
        const SQLiteDatabase::ColumnDefinition* column = database.GetColumn(sortColumn.column);
        if (!column)
            continue;
        if (!first)
            queries.orderClause.Append(", ");
        first = false;
        queries.orderClause.Append(column->name);
        // Text sorts without regard to case, so "bass" and "Bass" end up together instead of all
        // capitals coming first.
        if (column->type == SQLiteDatabase::SQL_VARCHAR)
            queries.orderClause.Append(" COLLATE NOCASE");
        queries.orderClause.Append(sortColumn.ascending ? " ASC" : " DESC");
    }

    queries.rowIdQuery.Append("SELECT rowid FROM ").Append(database.GetTableName());
    // Without criteria there is no WHERE, and the view lists the whole table.
    if (!where.GetText().empty())
        queries.rowIdQuery.Append(" WHERE ").AppendStatement(where);
    queries.rowIdQuery.AppendStatement(queries.orderClause);

    queries.recordQueryPrefix.Append("SELECT ");
    // An empty column list means all columns.
    if (readColumns.empty()) {
        queries.recordQueryPrefix.Append("*");
    } else {
        bool any = false;
        for (std::int32_t id : readColumns) {
            const SQLiteDatabase::ColumnDefinition* column = database.GetColumn(id);
            if (!column)
                continue;
            if (any)
                queries.recordQueryPrefix.Append(",");
            queries.recordQueryPrefix.Append(column->name);
            any = true;
        }
        // If the table has none of the requested columns, the id is read instead, since SELECT
        // needs at least one.
        if (!any)
            queries.recordQueryPrefix.Append(ColumnName(database, Db::COLUMN_ID));
    }
    // Ends at IN on purpose: a bracketed list of row ids and then orderClause complete it, which
    // is the form SoundDatabaseViewPageStatements::Read puts together. The search condition is not
    // repeated, as the row ids have already been selected by it.
    queries.recordQueryPrefix.Append(" FROM ").Append(database.GetTableName()).Append(" WHERE rowid IN");
    return queries;
}

} // namespace Quorvane
