#pragma once

#include "Database/SQLiteDatabase.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SparseSet.h"
#include "Database/SqlStatement.h"
#include "Storage/Uuid.h"

#include "Poco/Data/AbstractBinder.h"
#include "Poco/Data/AbstractExtractor.h"
#include "Poco/Data/AbstractPreparator.h"
#include "Poco/Dynamic/Var.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quorvane {

// The sounds table: one row per stored sound object, the database form of one
// ZarnProtocolMessage::SoundDatabase::Record. Its 29 columns are numbered by
// ZarnProtocolMessage::SoundDatabase::Column, which is also a column's
// position in `SELECT *` results and the index of its handler.
//
// The column table, the index list and the column handlers are shared by
// every instance and built once, on the first construction or handler
// lookup; destroying an instance leaves them in place. Build the first
// instance before other threads use the database; afterwards any thread may
// read the tables and call the handlers, which carry no state.
class SoundDatabase : public SQLiteDatabase {
public:
    using Record = ZarnProtocolMessage::SoundDatabase::Record;

    static constexpr std::int32_t kColumnCount = 29;
    // Follows every element of a list column: the elements a and b are
    // stored as "a;b;".
    static constexpr std::string_view kListSeparator = ";";
    // The characters that the table name loses wherever they stand: double
    // quote, tab, line feed, carriage return and space.
    static constexpr std::string_view kNameCleanUpCharacters = "\"\t\n\r ";

    class ColumnTypeHandler;

    // The sound library passes "SoundDatabase". No connection yet: the table
    // is opened, created or upgraded by the base's table management.
    explicit SoundDatabase(std::string_view tableName);
    ~SoundDatabase() override;

    // 29.
    std::int32_t GetColumnCount() const override;
    // Column n of the table; null for n outside 0..28.
    const ColumnDefinition* GetColumn(std::int32_t n) const override;
    // 7.
    std::int32_t GetIndexCount() const override;
    // Index n: "UUID", "Name", "DataType", "BankAndIndex", "Rating", "Color",
    // "BankAndProgram"; null for n outside 0..6.
    const IndexDefinition* GetIndex(std::int32_t n) const override;

    // The handler of a column number; null outside 0..28. The handler lives
    // until the program ends.
    static const ColumnTypeHandler* GetColumnTypeHandler(std::int32_t column);

    // ----- The record writer. The table must be open; statements run on the
    // calling thread's connection and failures are the library's exceptions.

    // Inserts the record (a new row when its id is 0) or replaces the row of
    // its id. A new row raises highestRowId to its row id.
    void WriteRecord(const Record& record);
    // WriteRecord, then sets the record's id to its row id (the calling
    // thread's insert's, never another thread's) and returns it.
    std::int64_t WriteRecordGetRowId(Record& record);

    // ----- Record queries. Every text travels as a bound value, so quotes,
    // ";", NUL or invalid UTF-8 in it are compared and stored as the bytes
    // they are; "%" and "_" keep their LIKE meaning only in LIKE patterns.
    // Failures of statements are the library's exceptions (GetInstruments
    // excepted) and may leave output lists partly filled. A column number
    // without a definition runs nothing. Any thread but the audio threads.

    // The first row whose column equals the value into `record` (a whole
    // copy) and true; false, the record unchanged, when there is none.
    bool SelectRecordsWhere(std::int32_t column, std::int64_t value, Record& record);
    bool SelectRecordsWhereText(std::int32_t column, const std::string& value, Record& record);
    // The UUIDs of the rows of the set, in row order (`uuids` emptied first;
    // an undecodable UUID text gives the null UUID).
    void GetUuidsForIds(const SparseSet<long>& ids, std::vector<Uuid>& uuids);
    // The column's text of every row of the set, in BETWEEN ranges and IN
    // lists (`texts` emptied first).
    void SelectColumnForIds(const SparseSet<long>& ids, std::int32_t column, std::vector<std::string>& texts);
    // The row id of a row of the data type whose name is exactly `name`
    // (byte for byte); 0 when there is none.
    std::int64_t FindIdByDataTypeAndName(std::int32_t dataType, const std::string& name);
    // The UUID of a row whose name and collection name equal `name` and one
    // of `collections` without regard to letter case; the null UUID when
    // there is none (`unique` unchanged then), else `unique` tells whether
    // that row was the only match. No collection matches nothing.
    Uuid FindUuidByNameInCollections(const std::string& name, const std::set<std::string>& collections, bool& unique);
    // The row ids of the rows of the data types, every row for none
    // (`ids` emptied first).
    void GetIdsMatchingDataTypes(const std::vector<std::int32_t>& dataTypes, std::vector<std::int64_t>& ids);
    // Adds the UUIDs of the rows of the data type to `uuids`.
    void GetUuidsOfDataType(std::int32_t dataType, std::set<Uuid>& uuids);
    // The distinct texts of selectColumn among the rows whose whereColumn
    // equals the value (`texts` emptied first).
    void SelectDistinctWhere(std::int32_t whereColumn, std::int32_t value, std::int32_t selectColumn,
        std::vector<std::string>& texts);
    // The distinct names of the data type matching the LIKE pattern with the
    // escape character, among the rows whose additional types hold an
    // element ending with additionalType (any row when it is empty). `names`
    // is emptied first. An escape that is not one ASCII character (NUL, a
    // byte above 127) prints an "ERROR: " line and runs nothing.
    void GetNamesLike(std::int32_t dataType, const std::string& additionalType, const std::string& pattern,
        char escape, std::vector<std::string>& names);
    // The distinct collection names of the data types (all rows for none),
    // ascending (`names` emptied first).
    void GetCollectionNames(const std::vector<std::int32_t>& dataTypes, std::vector<std::string>& names);
    // Appends (UUID, name) of every multisample of the collections (of every
    // collection for an empty set), in the statement's order.
    void GetCollectionMultiSampleList(const std::set<std::string>& collections,
        std::vector<std::pair<Uuid, std::string>>& list);
    // Appends the built-in instrument category pairs (main category, sub
    // category), sets builtInCount to their number, then appends every other
    // pair that the rows of the data type (every row for 0) hold, each once.
    // Database failures end the walk silently; the pairs so far stay.
    void GetInstruments(std::int32_t dataType, std::vector<std::pair<std::string, std::string>>& pairs,
        std::int32_t& builtInCount);

    // The text of selectColumn in the rows whose whereColumn equals the
    // number (or the text, bound), ordered by orderColumn when it is not 0
    // and at most `limit` rows when that is not 0. The number form keeps the
    // first row's text in `result` and leaves `result` as it was when no row
    // matches; the text form replaces `results` by every row's text. A
    // where, select or order column without a definition runs nothing.
    void SelectColumnWhereNumber(std::int32_t whereColumn, std::int64_t number, std::int32_t selectColumn,
        std::string& result, std::int32_t orderColumn, std::int32_t limit);
    void SelectColumnWhereText(std::int32_t whereColumn, const std::string& text, std::int32_t selectColumn,
        std::vector<std::string>& results, std::int32_t orderColumn, std::int32_t limit);

    // ----- The sound library's queries. A column number without a
    // definition runs nothing and leaves the output as it was; otherwise the
    // output is emptied first (SelectValueWhere and SelectTextWhere excepted).

    // The rows whose column begins with `text` as LIKE compares it (ASCII
    // letters without regard to case; "%" and "_" in the text are
    // wildcards), ascending.
    void SelectRowIdsWhereLike(SparseSet<long>& ids, std::int32_t column, const std::string& text);
    // The rows whose column equals the number.
    void SelectRowIdsWhereEquals(SparseSet<long>& ids, std::int32_t column, std::int64_t value);
    // The selected column of the first row whose whereColumn equals `text`,
    // ordered by orderColumn unless it is 0, at most `limit` rows unless it
    // is 0. `value` is left as it was when no row matches (false then).
    bool SelectValueWhere(std::int32_t whereColumn, const std::string& text, std::int32_t selectedColumn,
        std::int64_t& value, std::int32_t orderColumn, std::int32_t limit);
    // The same for a text column.
    bool SelectTextWhere(std::int32_t whereColumn, const std::string& text, std::int32_t selectedColumn,
        std::string& value);
    void SelectDistinctIntegers(std::int32_t column, std::vector<std::int64_t>& values);
    // The distinct values as texts (numbers in their text form).
    void SelectDistinctText(std::int32_t column, std::set<std::string>& values);
    // The same among the rows whose whereColumn equals the number.
    void SelectDistinctTextWhere(std::int32_t whereColumn, std::int64_t value, std::int32_t selectedColumn,
        std::set<std::string>& values);

    // Writes the values of the given columns of `values` into every row of
    // the set (column numbers without a handler are skipped), in one UPDATE
    // per id run or list. Call it inside a transaction.
    void UpdateColumns(const SparseSet<long>& ids, const std::set<std::int32_t>& columns, const Record& values);
    // Every row of the half-open interval [first, last) in one range query,
    // in the order it answers (`records` emptied first); whether it ran.
    bool ReadRecordsInRange(const std::pair<long, long>& interval, std::vector<Record>& records);

    // "column LIKE ?" with "%", text and "%" bound to it: "%" and "_" in the
    // text act as wildcards. The column name must come from a column table.
    static SqlStatement MakeLikeCondition(const std::string& columnName, const std::string& text);

private:
    // The first record `statement` answers into `record`, keeping the
    // caller's reference ids; false when none.
    bool SelectFirstRecord(const SqlStatement& statement, Record& record);
};

// Moves one column's value between a record and Poco Data's binder,
// preparator and extractor. Positions are Poco's: 0-based parameter and
// result positions. Every operation leaves the record's other fields (and
// its reference_id, which is no column) as they are; an absent info reads as
// its defaults and is created when a field of it is written.
class SoundDatabase::ColumnTypeHandler {
public:
    using Record = SoundDatabase::Record;
    using Direction = Poco::Data::AbstractBinder::Direction;

    virtual ~ColumnTypeHandler() = default;

    // Binds the record's column value to parameter `position`. The binder
    // copies text values when it binds them.
    virtual void BindValue(Poco::Data::AbstractBinder::Ptr binder, const Record& record,
        std::size_t position, Direction direction = Direction::PD_IN) const = 0;
    // Announces a value of the column's type at result position `position`.
    virtual void PrepareValue(Poco::Data::AbstractPreparator::Ptr preparator,
        std::size_t position) const = 0;
    // Reads result position `position` into the record; SQL NULL reads as 0,
    // false or the empty text.
    virtual void ExtractValue(Poco::Data::AbstractExtractor::Ptr extractor,
        std::size_t position, Record& record) const = 0;
    // The record's column value, holding exactly the column's value type.
    virtual Poco::Dynamic::Var GetValueAsVar(const Record& record) const = 0;
    // Converts the value to the column's type and stores it. An empty value
    // throws Poco::InvalidAccessException ("Can not convert empty value."),
    // an inconvertible one Poco's conversion exceptions; the record is
    // unchanged then.
    virtual void SetValueFromVar(Record& record, const Poco::Dynamic::Var& value) const = 0;
    // Copies the column's field (a list as the whole list) from one record to
    // another.
    virtual void CopyValue(const Record& source, Record& destination) const = 0;

protected:
    ColumnTypeHandler() = default;
    ColumnTypeHandler(const ColumnTypeHandler&) = delete;
    ColumnTypeHandler& operator=(const ColumnTypeHandler&) = delete;
};

} // namespace Quorvane
