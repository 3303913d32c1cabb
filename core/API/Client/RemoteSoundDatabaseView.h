#pragma once

#include <atomic>
#include <cstdint>

#include "API/Client/DesktopSoundDatabaseViewBase.h"
#include "API/Client/ServerMessageListener.h"
#include "Storage/ObjectReference.h"

namespace Quorvane {

class Client;

// One view of the instrument's sound database, addressed by the view id the
// instrument gave it, through the SoundLibraryService: every conversion
// between row ids and positions is one request, records are read on demand
// (through the base's page cache when its owner made one). A request that
// fails, or answers another result than RESULT_OK, gives 0, -1 or leaves the
// caller's lists as they were. A view the instrument did not create keeps
// id 0 (and is not registered for updates).
//
// The instrument keeps a connection's views until that connection's
// Remove; the destructor deletes the view (500 ms at most).
class RemoteSoundDatabaseView : public Desktop::SoundDatabaseViewBase, public ServerMessageListener {
public:
    static constexpr int kDeleteViewDeadlineMs = 500;

    RemoteSoundDatabaseView(Client& client, ObjectReference soundList);
    RemoteSoundDatabaseView(Client& client, ObjectReference soundList, const ColumnList& readColumns,
                            const SortCondition& sortCondition, const SearchCondition& searchCondition);
    ~RemoteSoundDatabaseView() override;

    Object* GetSoundListObject() override { return mSoundList.Get(); }
    int CountResults() override;
    void ReadRecords(RecordList* records, int limit, int offset) override;
    void GetIndexOfRowID(const SparseSet<long>& rowIds, SparseSet<int>& indexes) override;
    int GetIndexOfRowID(std::int64_t rowId) override;
    void GetRowIDVectorOfIndex(const SparseSet<int>& indexes, std::vector<std::int64_t>& rowIds) override;
    void GetRowIDOfIndex(const SparseSet<int>& indexes, SparseSet<long>& rowIds) override;
    using Desktop::SoundDatabaseViewBase::GetRowIDOfIndex;
    Desktop::SoundLibraryBase* GetSoundLibrary() override;
    void ReadColumnsChanged() override;
    void SortConditionChanged() override;
    void SearchConditionChanged() override;

    // sound_database_view_updated: the cache reset, the listeners told.
    void HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override;

    std::int64_t GetViewId() const { return mViewId.load(std::memory_order_acquire); }

private:
    void CreateOnInstrument();

    Client& mClient;
    ObjectReference mSoundList;
    std::atomic<std::int64_t> mViewId{0};
};

} // namespace Quorvane
