#pragma once

#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseColumnReader.h"
#include "Database/SoundDatabaseViewBase.h"
#include "Database/SoundDatabaseViewPageStatements.h"
#include "Database/SoundDatabaseViewQueries.h"
#include "Database/SoundLibraryBase.h"
#include "Storage/ObjectListener.h"

#include "Poco/Data/AbstractExtraction.h"
#include "Poco/Data/AbstractPreparation.h"
#include "Poco/Data/LOB.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Quorvane {

// A view over the instrument's own sounds table.
//
// Table mode: the rows are the result of the row-id query built from the
// search and sort conditions, reloaded lazily after anything that can change
// them. List mode (a sound-list object with a child "Items" was given): the
// rows are the 64-bit values of the items' children in child order, read
// again at every access; the conditions neither filter nor reorder them, and
// records are always read whole. When "Items" is deleted the view turns into
// a table-mode view for good.
//
// The view registers with the library (as its listener) and, in list mode,
// with the items object, its children and the sound-list object; it
// unregisters from all of them that still live when destroyed. The database
// and the objects are not owned; the database outlives the view.
//
// Any thread but the audio threads. Statements run on the calling thread's
// connection, without the row mutex held.
class SoundDatabaseView : public SoundDatabaseViewBase, public SoundLibraryBase::Listener, public ObjectListener {
public:
    using ColumnTypeHandler = SoundDatabase::ColumnTypeHandler;
    using HandlerList = std::vector<const ColumnTypeHandler*>;

    class RepeatedRecordExtraction;
    class RecordPreparation;

    // `library` may be null (no library notifications then).
    SoundDatabaseView(SoundDatabase* database, SoundLibraryBase* library, Object* soundListObject,
        const ColumnList& readColumns, const SortCondition& sortCondition, const SearchCondition& searchCondition);
    ~SoundDatabaseView() override;

    Object* GetSoundListObject() override;
    int CountResults() override;
    void ReadRecords(google::protobuf::RepeatedPtrField<Record>* records, int count, int start) override;
    int GetIndexOfRowID(std::int64_t rowId) override;
    std::int64_t GetRowIDOfIndex(int index) override;
    using SoundDatabaseViewBase::GetIndexOfRowID;
    void GetRowIDOfIndex(const SparseSet<int>& indexes, SparseSet<long>& rowIds) override;
    void GetRowIDOfIndex(const SparseSet<int>& indexes, std::vector<std::int64_t>& rowIds) override;
    SoundLibraryBase* GetSoundLibrary() override;
    void ReadColumnsChanged() override;
    void SortConditionChanged() override;
    void SearchConditionChanged() override;

    // Rebuilds the row-id query, the record query prefix and the order
    // clause from the current columns and conditions; runs no statement.
    void RebuildQueries();
    // Copies of the statements, with their bound values.
    SoundDatabaseViewQueries GetQueries() const;
    // Whether the rows come from a sound list's items.
    bool IsListMode() const;

    // SoundLibraryBase::Listener.
    void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    // The view stops using the library (it does not unregister from it any
    // more).
    void SoundLibraryDeleted(SoundLibraryBase* library) override;

    // ObjectListener.
    void ObjectDeleted(Object* object) override;
    void ObjectValueChanged(Object* object) override;
    void ChildChanged(Object* parent, int index, Object* child) override;
    void ChildAdded(Object* parent, int index, int count) override;
    void ChildRemoved(Object* parent, int index, int count) override;
    void ChildRearranged(Object* parent, const std::vector<int>& newPositions) override;

private:
    // All under mRowMutex.
    void UpdateRowIdsLocked();
    void BuildHandlersLocked();
    void RebuildQueriesLocked();
    void RegisterLocked(Object* object);
    void SetDirty();
    static std::int64_t RowIdOf(Object* child);

    SoundDatabase* const mDatabase;
    std::atomic<SoundLibraryBase*> mLibrary;
    // Guarded by mRowMutex.
    Object* mSoundListObject = nullptr;
    Object* mItemsObject = nullptr;
    std::set<Object*> mRegisteredObjects;
    SoundDatabaseViewQueries mQueries;
    // The page statement of mQueries, kept compiled per connection.
    SoundDatabaseViewPageStatements mPageStatements;
    HandlerList mHandlers;
    std::vector<std::int64_t> mRowIds;
    bool mDirty = true;
};

// Fills records of a page from the rows of a statement: each row appends a
// record to the list and each handler reads its result column into it, in
// handler order. With no handler the row's single column is ignored and the
// record stays empty. The list and the handlers outlive the statement.
//
// `spareInfos` (cleared infos, for instance taken from the records of the
// previous page by TakeInfos) become the infos of appended records that get
// one, last first, so that their texts refill the strings already allocated;
// the records are the same as with new infos.
class SoundDatabaseView::RepeatedRecordExtraction : public Poco::Data::AbstractExtraction {
public:
    using InfoList = std::vector<std::unique_ptr<ZarnProtocolMessage::ObjectInfo>>;

    RepeatedRecordExtraction(google::protobuf::RepeatedPtrField<Record>& records, HandlerList handlers,
        Poco::UInt32 position = 0, InfoList spareInfos = {});

    // Moves the infos out of the records (left without one) into `infos`,
    // cleared, the first record's last.
    static void TakeInfos(google::protobuf::RepeatedPtrField<Record>& records, InfoList& infos);

    std::size_t numOfColumnsHandled() const override;
    std::size_t numOfRowsHandled() const override;
    std::size_t numOfRowsAllowed() const override;
    std::size_t extract(std::size_t position) override;
    void reset() override {}
    Poco::Data::AbstractPreparation::Ptr createPreparation(PreparatorPtr& preparator, std::size_t position) override;

private:
    google::protobuf::RepeatedPtrField<Record>& mRecords;
    const HandlerList mHandlers;
    // Per handler; null where a handler is no reader (it extracts then).
    std::vector<const SoundDatabaseColumnReader*> mReaders;
    // Whether any handler writes a field of the info.
    bool mWritesInfo = false;
    InfoList mSpareInfos;
    Poco::Data::BLOB mScratch;
};

// Announces the result columns of the handlers from a position on.
class SoundDatabaseView::RecordPreparation : public Poco::Data::AbstractPreparation {
public:
    RecordPreparation(PreparatorPtr preparator, const HandlerList& handlers, std::size_t position);
    void prepare() override;

private:
    const HandlerList mHandlers;
    const std::size_t mPosition;
};

} // namespace Quorvane
