/*
 * Describes the sounds table to the SQLite base class and hands out the handler that moves each
 * column's value. The columns, the indexes and the handlers sit in three function-local statics
 * that all instances share. A column number is the position in both the column table and the
 * handler table, so the two must stay in the same order. Numbers outside a table are answered with
 * null.
 */
#include "Database/SoundDatabase.h"

#include "Database/SoundDatabaseColumnTypeHandlers.h"

#include <array>
#include <vector>

namespace Quorvane {
namespace {

// The row order is the column numbering: row 3 is "Name", and handler 3 is NameColumnTypeHandler.
// Moving a row here without moving its handler would pair a column with another field.
const std::array<SQLiteDatabase::ColumnDefinition, SoundDatabase::kColumnCount>& ColumnTable()
{
    using D = SQLiteDatabase;
    static const std::array<D::ColumnDefinition, SoundDatabase::kColumnCount> table = {{
        {"ID", D::SQL_INTEGER, D::COLUMN_PRIMARY_KEY | D::COLUMN_AUTOINCREMENT},
        {"UUID", D::SQL_VARCHAR, 0},
        {"DataType", D::SQL_INTEGER, 0},
        {"Name", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"FilePath", D::SQL_VARCHAR, 0},
        {"ReferenceUUID", D::SQL_VARCHAR, 0},
        {"Genre", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"InstrumentMainCategory", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"InstrumentSubCategory", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"Author", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"SongTitle", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"SongArtist", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"CreatedDateTime", D::SQL_INTEGER, 0},
        {"LastModifiedDateTime", D::SQL_INTEGER, 0},
        {"LastAccessedDateTime", D::SQL_INTEGER, 0},
        {"TotalPlayTime", D::SQL_INTEGER, 0},
        {"Tag", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"Rating", D::SQL_INTEGER, 0},
        {"Collection", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"IndexInCollection", D::SQL_INTEGER, 0},
        {"PCMMemorySize", D::SQL_INTEGER, 0},
        {"SystemMemorySize", D::SQL_INTEGER, 0},
        {"Color", D::SQL_INTEGER, 0},
        {"Note", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"IsInProgramBank", D::SQL_INTEGER, 0},
        {"BankAndProgram", D::SQL_INTEGER, 0},
        {"Product", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"AdditionalType", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"WriteProtected", D::SQL_INTEGER, 0},
    }};
    return table;
}

// Columns are named by their enum numbers, so these entries depend on the enum agreeing with the
// column table. The order inside an index of two columns matters: "BankAndIndex" sorts by
// collection first, so it also helps a lookup by collection alone.
const std::vector<SQLiteDatabase::IndexDefinition>& IndexList()
{
    static const std::vector<SQLiteDatabase::IndexDefinition> list = {
        {"UUID", {{ZarnProtocolMessage::SoundDatabase::COLUMN_UUID, 0}}},
        {"Name", {{ZarnProtocolMessage::SoundDatabase::COLUMN_NAME, 0}}},
        {"DataType", {{ZarnProtocolMessage::SoundDatabase::COLUMN_DATA_TYPE, 0}}},
        {"BankAndIndex",
            {{ZarnProtocolMessage::SoundDatabase::COLUMN_COLLECTION_NAME, 0},
                {ZarnProtocolMessage::SoundDatabase::COLUMN_INDEX_IN_COLLECTION, 0}}},
        {"Rating", {{ZarnProtocolMessage::SoundDatabase::COLUMN_RATING, 0}}},
        {"Color", {{ZarnProtocolMessage::SoundDatabase::COLUMN_COLOR, 0}}},
        {"BankAndProgram",
            {{ZarnProtocolMessage::SoundDatabase::COLUMN_IS_IN_PROGRAM_BANK, 0},
                {ZarnProtocolMessage::SoundDatabase::COLUMN_BANK_AND_PROGRAM, 0}}},
    };
    return list;
}

// Built on first use (a thread-safe static); destroyed at program exit.
const SoundDatabaseColumnTypeHandlers& HandlerTable()
{
    static const SoundDatabaseColumnTypeHandlers handlers = CreateSoundDatabaseColumnTypeHandlers();
    return handlers;
}

} // namespace

SoundDatabase::SoundDatabase(std::string_view tableName)
    : SQLiteDatabase(tableName)
{
    // The results are dropped on purpose; the calls only force the tables into being. As they are
    // complete before this constructor ends, an instance with static storage is destroyed before
    // the tables it uses.
    ColumnTable();
    IndexList();
    HandlerTable();
}

SoundDatabase::~SoundDatabase() = default;

std::int32_t SoundDatabase::GetColumnCount() const
{
    return kColumnCount;
}

const SQLiteDatabase::ColumnDefinition* SoundDatabase::GetColumn(std::int32_t n) const
{
    // The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and fails just as
    // 29 does.
    if (static_cast<std::uint32_t>(n) >= static_cast<std::uint32_t>(kColumnCount))
        return nullptr;
    return &ColumnTable()[static_cast<std::size_t>(n)];
}

std::int32_t SoundDatabase::GetIndexCount() const
{
    // Taken from the list, so a new index needs no second change here.
    return static_cast<std::int32_t>(IndexList().size());
}

const SQLiteDatabase::IndexDefinition* SoundDatabase::GetIndex(std::int32_t n) const
{
    const std::vector<IndexDefinition>& list = IndexList();
    if (n < 0 || static_cast<std::size_t>(n) >= list.size())
        return nullptr;
    return &list[static_cast<std::size_t>(n)];
}

const SoundDatabase::ColumnTypeHandler* SoundDatabase::GetColumnTypeHandler(std::int32_t column)
{
    if (static_cast<std::uint32_t>(column) >= static_cast<std::uint32_t>(kColumnCount))
        return nullptr;
    // Works without an instance, since the first call builds the handlers. The table keeps
    // ownership of the handler.
    return HandlerTable()[static_cast<std::size_t>(column)].get();
}

} // namespace Quorvane
