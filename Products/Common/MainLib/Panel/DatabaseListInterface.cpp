/*
 * Keeps one database view and the record cache made from it, and answers the list box's questions
 * about rows by position. Open rebuilds both and picks a starting row; SelectIndex and
 * SelectOrFirst then store the selected position together with its row id. A query that throws is
 * caught, counted by ReportFailure and answered with an empty value. Until Open has found a
 * database, both pointers are null and reads give 0, -1, a null UUID or "(None)".
 */
#include "Products/Common/MainLib/Panel/DatabaseListInterface.h"

#include <cstdio>
#include <exception>

#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"

namespace Quorvane::CommonPanel {

DatabaseListInterface::~DatabaseListInterface()
{
    // The cache comes from the view and is not deleted here, so the pointer is dropped before the
    // view goes.
    mRecords = nullptr;
    mView.reset();
}

void DatabaseListInterface::ReportFailure(const char* what, const std::exception& error)
{
    // One line per view, however often it is read.
    if (mFailures++ == 0)
        std::fprintf(stderr, "ERROR: sound browser: the sounds cannot be read (%s): %s\n", what, error.what());
}

void DatabaseListInterface::Open(int extraColumn, const SearchCondition& search, const SortCondition& sort,
                                 std::int64_t rowIdToSelect)
{
    SoundDatabaseViewBase::ColumnList columns;
    columns.Add(ZarnProtocolMessage::SoundDatabase::COLUMN_ID);
    columns.Add(ZarnProtocolMessage::SoundDatabase::COLUMN_UUID);
    if (extraColumn > 1)
        columns.Add(extraColumn);
    mRecords = nullptr;
    mView.reset();
    // The count starts again, so the new view can print its first failure.
    mFailures = 0;
    SoundLibrary* library = SoundLibrary::GetInstance();
    SoundDatabase* database = library != nullptr ? library->GetDatabase() : nullptr;
    // Without a database the list stays closed and counts as empty; the selected index and row id
    // keep their former values.
    if (database == nullptr)
        return;
    mView = std::make_unique<SoundDatabaseView>(database, library, nullptr, columns, sort, search);
    mRecords = mView->CreateCache(kCachePageSize, kCacheBufferCount);
    SelectOrFirst(rowIdToSelect);
}

void DatabaseListInterface::SelectRowId(std::int64_t rowId)
{
    SelectOrFirst(rowId);
}

void DatabaseListInterface::SelectOrFirst(std::int64_t rowId)
{
    if (!mView)
        return;
    if (rowId != 0) {
        // A record found by its id is selected silently: id 42 at position 7 stores 7 and 42
        // without SelectionChanged, so reopening on the current sound starts no load.
        const int index = GetIndexOfRowId(rowId);
        if (index >= 0) {
            mSelectedIndex = index;
            mSelectedRowId = rowId;
            return;
        }
    }
    if (GetCount() < 1)
        return;
    // Reached for row id 0 or for a record the view does not hold.
    const std::int64_t first = GetRowIdOfIndex(0);
    if (first == mSelectedRowId)
        return;
    mSelectedIndex = 0;
    mSelectedRowId = first;
    SelectionChanged(0);
}

void DatabaseListInterface::SetSortCondition(const SortCondition& condition)
{
    // Without a view the condition is dropped, as Open takes its own.
    if (mView)
        mView->SetSortCondition(condition);
}

void DatabaseListInterface::SetSearchCondition(const SearchCondition& condition)
{
    if (mView)
        mView->SetSearchCondition(condition);
}

void DatabaseListInterface::SelectIndex(int index)
{
    // A closed list or a failed count gives 0 here, which refuses any index.
    if (index < 0 || index >= GetCount())
        return;
    const std::int64_t rowId = GetRowIdOfIndex(index);
    if (rowId == mSelectedRowId)
        return;
    // Stored before the hook runs, so an override that asks for the selection gets the new row.
    mSelectedIndex = index;
    mSelectedRowId = rowId;
    SelectionChanged(index);
}

int DatabaseListInterface::GetCount()
{
    if (mRecords == nullptr)
        return 0;
    try {
        return mRecords->GetCachedResultCount();
    } catch (const std::exception& error) {
        ReportFailure("count", error);
        return 0;
    }
}

std::string DatabaseListInterface::GetText(int index)
{
    if (mRecords == nullptr)
        return "(None)";
    // Stays null when GetRecord throws, so a failed read and a missing record share the same
    // answer.
    std::shared_ptr<const SoundDatabaseViewBase::Record> record;
    try {
        record = mRecords->GetRecord(index);
    } catch (const std::exception& error) {
        ReportFailure("record", error);
    }
    if (!record || record->id() == 0)
        return "(None)";
    return record->info().name();
}

std::int64_t DatabaseListInterface::GetRowIdOfIndex(int index)
{
    if (!mView)
        return 0;
    try {
        return mView->GetRowIDOfIndex(index);
    } catch (const std::exception& error) {
        ReportFailure("row id", error);
        return 0;
    }
}

int DatabaseListInterface::GetIndexOfRowId(std::int64_t rowId)
{
    if (!mView)
        return -1;
    try {
        return mView->GetIndexOfRowID(rowId);
    } catch (const std::exception& error) {
        ReportFailure("position", error);
        return -1;
    }
}

Uuid DatabaseListInterface::GetUuidOfIndex(int index)
{
    if (mRecords == nullptr)
        return Uuid();
    std::shared_ptr<const SoundDatabaseViewBase::Record> record;
    try {
        record = mRecords->GetRecord(index);
    } catch (const std::exception& error) {
        ReportFailure("record", error);
    }
    if (!record)
        return Uuid();
    return Uuid::FromBuffer(record->info().uuid());
}

} // namespace Quorvane::CommonPanel
