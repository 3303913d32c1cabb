#pragma once

#include "Database/SQLiteDatabase.h"
#include "Database/SoundDatabaseRecord.pb.h"

#include "Poco/Data/AbstractBinder.h"
#include "Poco/Data/AbstractExtractor.h"
#include "Poco/Data/AbstractPreparator.h"
#include "Poco/Dynamic/Var.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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
