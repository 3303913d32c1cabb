/*
 * Keeps the ordered row ids of a view in mRowIds and turns pages of them into records. Counting
 * and index lookups first bring the ids up to date under mRowMutex; ReadRecords also copies its
 * page of ids and the query texts there, then runs the record statements without the lock.
 * Callbacks from the library and the objects mark the ids dirty or patch them in place, and those
 * that notify listeners do so after releasing the lock. The two Poco Data classes at the end
 * connect the column handlers to the result columns of a statement.
 */
#include "Database/SoundDatabaseView.h"

#include "Database/RowIdVectorExtraction.h"
#include "Database/SQLiteSession.h"
#include "Storage/Object.h"
#include "Storage/ParameterValue.h"

#include "Poco/Data/Extraction.h"
#include "Poco/Data/Preparation.h"

#include <algorithm>
#include <utility>

namespace Quorvane {
namespace {

constexpr const char* kItemsName = "Items";
// Room for the text of a page whose ids are written out, so that appending them seldom has to
// reallocate.
constexpr std::size_t kRecordStatementReserve = 512;

} // namespace

SoundDatabaseView::SoundDatabaseView(SoundDatabase* database, SoundLibraryBase* library, Object* soundListObject,
    const ColumnList& readColumns, const SortCondition& sortCondition, const SearchCondition& searchCondition)
    : mDatabase(database), mLibrary(library)
{
    // The callbacks take this lock too, so one that arrives from another thread during
    // construction waits until the handlers and queries exist.
    std::lock_guard lock(mRowMutex);
    mReadColumns = readColumns;
    mSortCondition = sortCondition;
    mSearchCondition = searchCondition;
    // The row ids are loaded at the first access, not here.
    mDirty = true;
    mSoundListObject = soundListObject;
    if (soundListObject) {
        mItemsObject = soundListObject->FindChildByName(kItemsName);
        if (mItemsObject) {
            RegisterLocked(mItemsObject);
            for (int i = 0; i < mItemsObject->GetNumChildren(); ++i)
                RegisterLocked(mItemsObject->GetChildObject(i));
        }
        // Also without items, so that the view hears of its deletion.
        RegisterLocked(soundListObject);
    }
    if (library)
        library->AddListener(this);
    BuildHandlersLocked();
    RebuildQueriesLocked();
}

SoundDatabaseView::~SoundDatabaseView()
{
    // The cache was built with a pointer to this view, so it goes while the view is still whole.
    // Left to the base destructor, it would outlive the members of this class.
    DeleteCache();
    // The exchange settles a race with SoundLibraryDeleted: if that has already set the pointer to
    // null, the library is not touched here.
    if (SoundLibraryBase* library = mLibrary.exchange(nullptr))
        library->RemoveListener(this);
    std::set<Object*> registered;
    {
        // The set is taken under the lock and walked after it. Value and child callbacks that come
        // in between find no items object and return early.
        std::lock_guard lock(mRowMutex);
        registered.swap(mRegisteredObjects);
        mItemsObject = nullptr;
        mSoundListObject = nullptr;
    }
    for (Object* object : registered)
        object->RemoveListener(this);
}

// The set ensures one registration per object: a second insert of the same object reports false
// and adds no listener.
void SoundDatabaseView::RegisterLocked(Object* object)
{
    if (object && mRegisteredObjects.insert(object).second)
        object->AddListener(this);
}

// A missing child or a value of another type counts as row id 0, so the item keeps its place and
// the indexes after it don't shift.
std::int64_t SoundDatabaseView::RowIdOf(Object* child)
{
    if (!child)
        return 0;
    const ParameterValue value = child->GetValue();
    return value.GetType() == ParameterValue::INT64 ? value.GetAsInt64() : 0;
}

Object* SoundDatabaseView::GetSoundListObject()
{
    std::lock_guard lock(mRowMutex);
    return mSoundListObject;
}

bool SoundDatabaseView::IsListMode() const
{
    std::lock_guard lock(mRowMutex);
    return mItemsObject != nullptr;
}

SoundLibraryBase* SoundDatabaseView::GetSoundLibrary()
{
    return mLibrary.load();
}

// Must run under mRowMutex before mRowIds is used. In table mode the query runs with the lock
// held, so readers on other threads wait for one load and then share it.
void SoundDatabaseView::UpdateRowIdsLocked()
{
    if (!mDirty)
        return;
    mRowIds.clear();
    if (mItemsObject) {
        // Stays dirty: the items are read again at every access.
        for (int i = 0; i < mItemsObject->GetNumChildren(); ++i)
            mRowIds.push_back(RowIdOf(mItemsObject->GetChildObject(i)));
        return;
    }
    // mRowIds keeps its capacity: a reload of the same view allocates nothing.
    mDatabase->RequireConnection().Execute(mQueries.rowIdQuery, new RowIdVectorExtraction(mRowIds));
    // Cleared last, so a query that throws is tried again at the next access.
    mDirty = false;
}

int SoundDatabaseView::CountResults()
{
    std::lock_guard lock(mRowMutex);
    UpdateRowIdsLocked();
    return static_cast<int>(mRowIds.size());
}

int SoundDatabaseView::GetIndexOfRowID(std::int64_t rowId)
{
    std::lock_guard lock(mRowMutex);
    UpdateRowIdsLocked();
    // The search is linear and stops at the first match: with the ids 7, 9, 7 the id 7 gives index
    // 0.
    const auto it = std::find(mRowIds.begin(), mRowIds.end(), rowId);
    return it == mRowIds.end() ? -1 : static_cast<int>(it - mRowIds.begin());
}

std::int64_t SoundDatabaseView::GetRowIDOfIndex(int index)
{
    std::lock_guard lock(mRowMutex);
    UpdateRowIdsLocked();
    // An index outside the view gives 0, the same value as an item without a row id.
    if (index < 0 || static_cast<std::size_t>(index) >= mRowIds.size())
        return 0;
    return mRowIds[static_cast<std::size_t>(index)];
}

// The set keeps neither the view's order nor repeated ids. Callers who need either use the vector
// overload.
void SoundDatabaseView::GetRowIDOfIndex(const SparseSet<int>& indexes, SparseSet<long>& rowIds)
{
    std::vector<std::int64_t> selected;
    GetRowIDOfIndex(indexes, selected);
    for (std::int64_t id : selected)
        rowIds.Add(static_cast<long>(id));
}

void SoundDatabaseView::GetRowIDOfIndex(const SparseSet<int>& indexes, std::vector<std::int64_t>& rowIds)
{
    std::lock_guard lock(mRowMutex);
    UpdateRowIdsLocked();
    const int count = static_cast<int>(mRowIds.size());
    for (std::size_t r = 0; r < indexes.GetRangeCount(); ++r) {
        const auto range = indexes.GetRange(static_cast<std::int64_t>(r));
        // Ranges exclude their end and are clipped to the view: with 10 rows, 8 to 15 gives rows 8
        // and 9, and 12 to 15 gives none. The ids are appended to what rowIds already holds.
        const int first = std::max(range.first, 0);
        const int last = std::min(range.second, count);
        for (int i = first; i < last; ++i)
            rowIds.push_back(mRowIds[static_cast<std::size_t>(i)]);
    }
}

void SoundDatabaseView::ReadRecords(google::protobuf::RepeatedPtrField<Record>* records, int count, int start)
{
    std::vector<std::int64_t> page;
    bool listMode = false;
    std::string prefixText;
    std::string orderText;
    HandlerList handlers;
    RepeatedRecordExtraction::InfoList spareInfos;
    {
        std::lock_guard lock(mRowMutex);
        UpdateRowIdsLocked();
        // Has to come before Clear, which empties the list that TakeInfos walks.
        RepeatedRecordExtraction::TakeInfos(*records, spareInfos);
        records->Clear();
        // For such a range the caller gets an empty list, not the records of the previous page.
        if (count <= 0 || start < 0 || static_cast<std::size_t>(start) >= mRowIds.size())
            return;
        // The sum is formed in size_t because start + count could overflow an int. With 10 rows,
        // start 8 and count 5, the end is min(10, 13) = 10 and the page holds two ids.
        const std::size_t end = std::min(mRowIds.size(), static_cast<std::size_t>(start) + static_cast<std::size_t>(count));
        page.assign(mRowIds.begin() + start, mRowIds.begin() + static_cast<std::ptrdiff_t>(end));
        listMode = mItemsObject != nullptr;
        // Copied so that a change of columns or conditions on another thread can't alter this read
        // once the lock is released.
        if (!listMode) {
            handlers = mHandlers;
            prefixText = mQueries.recordQueryPrefix.GetText();
            orderText = mQueries.orderClause.GetText();
        }
    }

    SQLiteSession& session = mDatabase->RequireConnection();
    if (!listMode) {
        // "prefix (ids) order": kept compiled, the ids bound; a page too long
        // for that has them written into the text.
        RepeatedRecordExtraction* extraction =
            new RepeatedRecordExtraction(*records, std::move(handlers), 0, std::move(spareInfos));
        // Owns the extraction for both paths below, so the raw pointer stays valid until the
        // method returns.
        const Poco::Data::AbstractExtraction::Ptr owned(extraction);
        if (mPageStatements.Read(session, prefixText, orderText, page, *extraction))
            return;
        std::string text;
        text.reserve(kRecordStatementReserve);
        SqlStatement statement(std::move(text));
        statement.Append(prefixText).Append("(");
        // The page holds at least one id here, so the parentheses are not empty; ids 4 and 9
        // become (4,9).
        for (std::size_t i = 0; i < page.size(); ++i)
            (i > 0 ? statement.Append(",") : statement).AppendInteger(page[i]);
        statement.Append(")").Append(orderText);
        session.Execute(statement, owned);
        return;
    }
    // A list holds the rows in its own order, repeated rows included, and
    // every record whole; a row id without a row gives an empty record.
    HandlerList all;
    // `SELECT *` returns the columns in table order, so the handlers are listed in that order
    // whatever the read columns are.
    for (std::int32_t column = 0; column < SoundDatabase::kColumnCount; ++column)
        all.push_back(SoundDatabase::GetColumnTypeHandler(column));
    const std::string& idColumn = mDatabase->GetColumn(mDatabase->GetPrimaryKeyColumn())->name;
    for (std::int64_t id : page) {
        google::protobuf::RepeatedPtrField<Record> found;
        SqlStatement select("SELECT * FROM " + mDatabase->GetTableName() + " WHERE " + idColumn + "=");
        select.AppendInteger(id);
        session.Execute(select, new RepeatedRecordExtraction(found, all));
        // The empty record holds the place, so that record i still belongs to index start + i.
        if (found.empty())
            records->Add();
        else
            records->Add(std::move(*found.Mutable(0)));
    }
}

// Handler i reads result column i, so this order has to agree with the column list of the record
// query. Columns without a definition or a handler are left out, and an empty list of read columns
// means all of them.
void SoundDatabaseView::BuildHandlersLocked()
{
    mHandlers.clear();
    if (mReadColumns.empty()) {
        for (std::int32_t column = 0; column < SoundDatabase::kColumnCount; ++column)
            mHandlers.push_back(SoundDatabase::GetColumnTypeHandler(column));
        return;
    }
    for (std::int32_t column : mReadColumns) {
        if (mDatabase->GetColumn(column) == nullptr)
            continue;
        if (const ColumnTypeHandler* handler = SoundDatabase::GetColumnTypeHandler(column))
            mHandlers.push_back(handler);
    }
}

void SoundDatabaseView::RebuildQueriesLocked()
{
    mQueries = BuildSoundDatabaseViewQueries(*mDatabase, mReadColumns, mSortCondition, mSearchCondition);
    // The kept statements were compiled from the previous query texts, so they go together with
    // them.
    mPageStatements.Clear();
}

void SoundDatabaseView::RebuildQueries()
{
    std::lock_guard lock(mRowMutex);
    RebuildQueriesLocked();
}

SoundDatabaseViewQueries SoundDatabaseView::GetQueries() const
{
    std::lock_guard lock(mRowMutex);
    return mQueries;
}

// The rows are not marked dirty: the columns decide what is read from a row, not which rows the
// view has or their order.
void SoundDatabaseView::ReadColumnsChanged()
{
    {
        std::lock_guard lock(mRowMutex);
        BuildHandlersLocked();
        RebuildQueriesLocked();
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::SortConditionChanged()
{
    {
        std::lock_guard lock(mRowMutex);
        RebuildQueriesLocked();
        // Other conditions can change both the ids and their order, so the next access has to
        // reload them.
        mDirty = true;
    }
    // Called without mRowMutex, because a listener may call back into methods such as CountResults
    // that lock it.
    NotifyViewUpdated();
}

void SoundDatabaseView::SearchConditionChanged()
{
    SortConditionChanged();
}

void SoundDatabaseView::SetDirty()
{
    std::lock_guard lock(mRowMutex);
    mDirty = true;
}

void SoundDatabaseView::SoundsAdded(SoundLibraryBase*, const SparseSet<long>&)
{
    SetDirty();
    // With a sound-list object nothing is announced, since the rows of a list come from its items
    // and not from new sounds. Removals and changes are announced either way, as they can affect
    // records already shown.
    if (GetSoundListObject() == nullptr)
        NotifyViewUpdated();
}

void SoundDatabaseView::SoundsRemoved(SoundLibraryBase*, const SparseSet<long>&)
{
    SetDirty();
    NotifyViewUpdated();
}

void SoundDatabaseView::SoundsChanged(SoundLibraryBase*, const SparseSet<long>&)
{
    SetDirty();
    NotifyViewUpdated();
}

void SoundDatabaseView::SoundLibraryDeleted(SoundLibraryBase* library)
{
    SoundLibraryBase* expected = library;
    // Sets the pointer to null if it still names this library, which keeps the destructor from
    // unregistering from a deleted object.
    mLibrary.compare_exchange_strong(expected, nullptr);
}

void SoundDatabaseView::ObjectDeleted(Object* object)
{
    std::lock_guard lock(mRowMutex);
    // Forgotten without RemoveListener, so that the destructor doesn't reach for an object that is
    // gone.
    mRegisteredObjects.erase(object);
    if (object == mSoundListObject)
        mSoundListObject = nullptr;
    if (object == mItemsObject) {
        mItemsObject = nullptr;
        // Without items the rows come from the query, so the ids read from the list have to be
        // replaced.
        mDirty = true;
    }
}

void SoundDatabaseView::ObjectValueChanged(Object* object)
{
    {
        std::lock_guard lock(mRowMutex);
        // The view also listens to the items object and the sound list themselves; the parent
        // check lets through just the values of the items.
        if (!mItemsObject || !object || object->GetParent() != mItemsObject)
            return;
        const int index = mItemsObject->GetChildIndex(object);
        // mRowIds is filled at access and can be shorter than the list of children. An index
        // beyond it is skipped, and the next access reads the new value anyway.
        if (index >= 0 && static_cast<std::size_t>(index) < mRowIds.size())
            mRowIds[static_cast<std::size_t>(index)] = RowIdOf(object);
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::ChildChanged(Object* parent, int index, Object* oldChild)
{
    {
        std::lock_guard lock(mRowMutex);
        if (!mItemsObject || parent != mItemsObject)
            return;
        // The old child may live on elsewhere.
        if (oldChild && mRegisteredObjects.erase(oldChild) > 0)
            oldChild->RemoveListener(this);
        // An index out of range gives null, which RegisterLocked ignores and RowIdOf turns into 0.
        Object* child = index >= 0 && index < mItemsObject->GetNumChildren() ? mItemsObject->GetChildObject(index)
                                                                              : nullptr;
        RegisterLocked(child);
        if (index >= 0 && static_cast<std::size_t>(index) < mRowIds.size())
            mRowIds[static_cast<std::size_t>(index)] = RowIdOf(child);
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::ChildAdded(Object* parent, int index, int count)
{
    {
        std::lock_guard lock(mRowMutex);
        if (!mItemsObject || parent != mItemsObject)
            return;
        // Walking upwards puts each id at its final place: two children added at index 1 to the
        // ids 5, 6 go in at 1 and then 2, with 6 moving to index 3.
        for (int i = index; i >= 0 && i < index + count && i < mItemsObject->GetNumChildren(); ++i) {
            Object* child = mItemsObject->GetChildObject(i);
            RegisterLocked(child);
            // An index equal to the size appends; a larger one is no valid insert position and is
            // skipped.
            if (static_cast<std::size_t>(i) <= mRowIds.size())
                mRowIds.insert(mRowIds.begin() + i, RowIdOf(child));
        }
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::ChildRemoved(Object* parent, int index, int count)
{
    {
        std::lock_guard lock(mRowMutex);
        if (!mItemsObject || parent != mItemsObject)
            return;
        // Erases when the whole range lies inside mRowIds: with 5 ids and index 3, a count of 2
        // fits, while a count of 3 changes nothing.
        if (count > 0 && index >= 0 && static_cast<std::size_t>(index) + static_cast<std::size_t>(count) <= mRowIds.size())
            mRowIds.erase(mRowIds.begin() + index, mRowIds.begin() + index + count);
    }
    NotifyViewUpdated();
}

// newPositions[i] is the new index of the item that was at i: ids 5, 6, 7 with positions 2, 0, 1
// become 6, 7, 5.
void SoundDatabaseView::ChildRearranged(Object* parent, const std::vector<int>& newPositions)
{
    {
        std::lock_guard lock(mRowMutex);
        if (!mItemsObject || parent != mItemsObject)
            return;
        if (newPositions.size() == mRowIds.size()) {
            std::vector<std::int64_t> moved(mRowIds.size());
            std::vector<bool> taken(mRowIds.size(), false);
            bool valid = true;
            for (std::size_t i = 0; i < newPositions.size() && valid; ++i) {
                const int to = newPositions[i];
                // With equal sizes, targets in range and no target used twice, the list is a
                // permutation and fills each slot of moved.
                valid = to >= 0 && static_cast<std::size_t>(to) < moved.size() && !taken[static_cast<std::size_t>(to)];
                if (valid) {
                    taken[static_cast<std::size_t>(to)] = true;
                    moved[static_cast<std::size_t>(to)] = mRowIds[i];
                }
            }
            // A list that fails the check leaves the old order in place, not a half-moved one.
            if (valid)
                mRowIds.swap(moved);
        }
    }
    NotifyViewUpdated();
}

// ----- RepeatedRecordExtraction -----

SoundDatabaseView::RepeatedRecordExtraction::RepeatedRecordExtraction(
    google::protobuf::RepeatedPtrField<Record>& records, HandlerList handlers, Poco::UInt32 position,
    InfoList spareInfos)
    : AbstractExtraction(Poco::Data::Limit::LIMIT_UNLIMITED, position), mRecords(records),
      mHandlers(std::move(handlers)), mSpareInfos(std::move(spareInfos))
{
    const ColumnTypeHandler* idHandler =
        SoundDatabase::GetColumnTypeHandler(ZarnProtocolMessage::SoundDatabase::COLUMN_ID);
    const ColumnTypeHandler* dataTypeHandler =
        SoundDatabase::GetColumnTypeHandler(ZarnProtocolMessage::SoundDatabase::COLUMN_DATA_TYPE);
    mReaders.reserve(mHandlers.size());
    for (const ColumnTypeHandler* handler : mHandlers) {
        mReaders.push_back(SoundDatabaseColumnReader::Of(handler));
        // Handlers other than those for the id and the data type count as writing to the info. If
        // there are none, extract must not hand out spare infos, or records would report an info
        // that holds nothing.
        mWritesInfo = mWritesInfo || (handler != idHandler && handler != dataTypeHandler);
    }
    if (!mWritesInfo)
        mSpareInfos.clear();
}

void SoundDatabaseView::RepeatedRecordExtraction::TakeInfos(
    google::protobuf::RepeatedPtrField<Record>& records, InfoList& infos)
{
    // Walks backwards because extract takes from the end: infos of records A, B, C are stored as
    // C, B, A, and the first new row gets A's again.
    for (int i = records.size() - 1; i >= 0; --i) {
        Record& record = *records.Mutable(i);
        if (!record.has_info())
            continue;
        infos.emplace_back(record.release_info());
        infos.back()->Clear();
    }
}

std::size_t SoundDatabaseView::RepeatedRecordExtraction::numOfColumnsHandled() const
{
    // Poco advances by this number of columns. A query without handlers still returns one column,
    // so the count must not be 0.
    return std::max<std::size_t>(mHandlers.size(), 1);
}

std::size_t SoundDatabaseView::RepeatedRecordExtraction::numOfRowsHandled() const
{
    return static_cast<std::size_t>(mRecords.size());
}

std::size_t SoundDatabaseView::RepeatedRecordExtraction::numOfRowsAllowed() const
{
    return getLimit();
}

std::size_t SoundDatabaseView::RepeatedRecordExtraction::extract(std::size_t position)
{
    Record* record = mRecords.Add();
    // An info the record already has is kept, since set_allocated_info would delete it.
    if (mWritesInfo && !mSpareInfos.empty() && !record->has_info()) {
        // The record takes ownership, so the pointer is released from the list before its empty
        // entry is removed.
        record->set_allocated_info(mSpareInfos.back().release());
        mSpareInfos.pop_back();
    }
    ExtractorPtr extractor = getExtractor();
    for (std::size_t i = 0; i < mHandlers.size(); ++i) {
        if (const SoundDatabaseColumnReader* reader = mReaders[i])
            reader->ReadValue(*extractor, position + i, *record, mScratch);
        else
            mHandlers[i]->ExtractValue(extractor, position + i, *record);
    }
    return numOfColumnsHandled();
}

Poco::Data::AbstractPreparation::Ptr SoundDatabaseView::RepeatedRecordExtraction::createPreparation(
    PreparatorPtr& preparator, std::size_t position)
{
    // The preparation keeps its own copy of the handlers and doesn't depend on the lifetime of
    // this extraction.
    return new RecordPreparation(preparator, mHandlers, position);
}

// ----- RecordPreparation -----

SoundDatabaseView::RecordPreparation::RecordPreparation(
    PreparatorPtr preparator, const HandlerList& handlers, std::size_t position)
    : AbstractPreparation(preparator), mHandlers(handlers), mPosition(position)
{
}

void SoundDatabaseView::RecordPreparation::prepare()
{
    if (mHandlers.empty()) {
        // The single result column has to be prepared even though it is not read; the variable
        // just supplies a type.
        const Poco::Int64 ignored = 0;
        preparation()->prepare(mPosition, ignored);
        return;
    }
    for (std::size_t i = 0; i < mHandlers.size(); ++i)
        mHandlers[i]->PrepareValue(preparation(), mPosition + i);
}

} // namespace Quorvane
