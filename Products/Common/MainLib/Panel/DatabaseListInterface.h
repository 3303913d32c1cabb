#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Database/SoundDatabaseView.h"
#include "Database/SoundDatabaseViewBaseCache.h"
#include "Storage/Uuid.h"
#include "UI/Panel/ListBox.h"

namespace Quorvane::CommonPanel {

// The rows of a list box as the records of a filtered, sorted view of the
// sound database (a SoundDatabaseView over the sound library's database,
// with its page cache of 20 records a page and 10 pages): the text of a row
// is its record's name. The sound browser and the write page list sounds
// through it and find the row id, the position and the UUID of a sound.
//
// A view that cannot be read (a locked or damaged database) counts as empty
// and prints one "ERROR: " line per query that failed; nothing of it
// escapes as an exception.
//
// Threads: the panel's thread (the view runs its statements there; never an
// audio thread).
class DatabaseListInterface : public ListBox::ListInterface {
public:
    using SearchCondition = SoundDatabaseViewBase::SearchCondition;
    using SortCondition = SoundDatabaseViewBase::SortCondition;

    static constexpr int kCachePageSize = 20;
    static constexpr int kCacheBufferCount = 10;

    DatabaseListInterface() = default;
    ~DatabaseListInterface() override;

    // A new view (the previous one deleted) reading the row id, the UUID and
    // `extraColumn` when it is above 1, then the row of `rowIdToSelect`
    // selected (0: none) when the view holds it, else row 0 when that is
    // another row than the selected one (SelectionChanged tells it).
    void Open(int extraColumn, const SearchCondition& search, const SortCondition& sort, std::int64_t rowIdToSelect);
    // The row of `rowId` selected again, or row 0, as Open does.
    void SelectRowId(std::int64_t rowId);
    // Re-query and re-sort (the view's conditions replaced).
    void SetSortCondition(const SortCondition& condition);
    void SetSearchCondition(const SearchCondition& condition);

    // ----- ListBox::ListInterface. -----
    // Outside the list, or the selected row already: nothing.
    void SelectIndex(int index) override;
    int GetSelectedIndex() override { return mSelectedIndex; }
    int GetCount() override;
    // The record's name; "(None)" for a record the cache does not have.
    std::string GetText(int index) override;

    // Told when the selection moved to another row (Open, SelectRowId,
    // SelectIndex).
    virtual void SelectionChanged(int index) {}

    // The row id of a position (0: none), the first position of a row id
    // (-1: none), the UUID of a position's record (null: none).
    std::int64_t GetRowIdOfIndex(int index);
    int GetIndexOfRowId(std::int64_t rowId);
    Uuid GetUuidOfIndex(int index);

    std::int64_t GetSelectedRowId() const { return mSelectedRowId; }
    SoundDatabaseView* GetView() const { return mView.get(); }
    // Queries of the view that failed since the last Open.
    int GetFailureCount() const { return mFailures; }

private:
    void SelectOrFirst(std::int64_t rowId);
    void ReportFailure(const char* what, const std::exception& error);

    std::unique_ptr<SoundDatabaseView> mView;
    SoundDatabaseViewBase::Cache* mRecords = nullptr;
    int mSelectedIndex = 0;
    std::int64_t mSelectedRowId = 0;
    int mFailures = 0;
};

} // namespace Quorvane::CommonPanel
