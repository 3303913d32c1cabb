/*
 * Carries out the operations of one sound database view as blocking requests to the instrument,
 * each naming the view by its id. CreateOnInstrument, run by both constructors, obtains that id
 * and then registers the object for messages sent under it; later requests read the id back
 * through the atomic. When columns, sort or search conditions change, the whole new setting is
 * sent. An update message travels the other way and ends in the base's NotifyViewUpdated. The
 * destructor unregisters before it deletes the view on the instrument.
 */
#include "API/Client/RemoteSoundDatabaseView.h"

#include "API/Client/Client.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Client/SoundLibraryWire.h"
#include "API/Client/StubCall.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.stub.h"
#include "Storage/Object.h"

namespace Quorvane {

namespace {

using Stub = ZarnProtocolMessage::SoundLibraryService_Stub;
using namespace SoundLibraryWire;

} // namespace

RemoteSoundDatabaseView::RemoteSoundDatabaseView(Client& client, ObjectReference soundList)
    : mClient(client)
    , mSoundList(std::move(soundList))
{
    CreateOnInstrument();
}

RemoteSoundDatabaseView::RemoteSoundDatabaseView(Client& client, ObjectReference soundList,
                                                 const ColumnList& readColumns, const SortCondition& sortCondition,
                                                 const SearchCondition& searchCondition)
    : Desktop::SoundDatabaseViewBase(readColumns, sortCondition, searchCondition)
    , mClient(client)
    , mSoundList(std::move(soundList))
{
    CreateOnInstrument();
}

RemoteSoundDatabaseView::~RemoteSoundDatabaseView()
{
    // The cache belongs to the base, whose destructor runs only after this class's members and
    // overrides are gone, so it is dropped here while the view is still whole.
    DeleteCache();
    const std::int64_t id = GetViewId();
    // Id 0 means that CreateOnInstrument never registered this object, so there is nothing to
    // remove.
    if (id != 0)
        mClient.RemoveServerMessageListener(id, this);
    ZarnProtocolMessage::DeleteViewRequest request;
    request.set_view_id(id);
    ZarnProtocolMessage::DeleteViewResponse response;
    // The answer is not examined, since a destructor has no one to report a failure to.
    CallStub(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::DeleteView, request, response,
             kDeleteViewDeadlineMs);
    mSoundList.Reset();
}

void RemoteSoundDatabaseView::CreateOnInstrument()
{
    ZarnProtocolMessage::CreateViewRequest request;
    {
        // The conditions are copied under the lock, which is released before the request goes out,
        // so no other thread waits on the mutex for a network round trip.
        std::lock_guard<std::mutex> lock(mConditionMutex);
        for (const int column : mReadColumns)
            request.add_read_column(static_cast<ZarnProtocolMessage::SoundDatabase::Column>(column));
        *request.mutable_sort_condition() = mSortCondition;
        *request.mutable_search_condition() = mSearchCondition;
    }
    // A view made without a sound list leaves the field unset instead of sending an id.
    if (mSoundList)
        request.set_sound_list_object_id(static_cast<std::int64_t>(mSoundList->GetID()));
    ZarnProtocolMessage::CreateViewResponse response;
    // An OK answer with view id 0 counts as a failure too, because 0 is the mark of a view that
    // was not created.
    if (!CallStubOk(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::CreateView, request, response,
                    mClient.GetRequestTimeout())
        || response.view_id() == 0)
        return;
    // The id is stored before the registration, so an update delivered at once already finds it in
    // place. The release store pairs with the acquire load in GetViewId.
    mViewId.store(response.view_id(), std::memory_order_release);
    mClient.AddServerMessageListener(response.view_id(), this);
}

int RemoteSoundDatabaseView::CountResults()
{
    ZarnProtocolMessage::CountResultsRequest request;
    request.set_view_id(GetViewId());
    ZarnProtocolMessage::CountResultsResponse response;
    if (!CallStubOk(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::CountResults, request, response,
                    mClient.GetRequestTimeout()))
        return 0;
    // Only the low 32 bits of the count are kept: 5 stays 5, and 4294967301 (2^32 + 5) would read
    // as 5 as well.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(response.count())));
}

void RemoteSoundDatabaseView::ReadRecords(RecordList* records, int limit, int offset)
{
    ZarnProtocolMessage::ReadRecordsRequest request;
    request.set_view_id(GetViewId());
    request.set_offset(offset);
    request.set_limit(limit);
    ZarnProtocolMessage::ReadRecordsResponse response;
    if (!CallStubOk(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::ReadRecords, request, response,
                    mClient.GetRequestTimeout())
        || records == nullptr)
        return;
    // The swap replaces whatever the caller's list held, and the old records go away with the
    // response. Until this point the list is untouched.
    records->Swap(response.mutable_record());
}

void RemoteSoundDatabaseView::GetIndexOfRowID(const SparseSet<long>& rowIds, SparseSet<int>& indexes)
{
    ZarnProtocolMessage::GetIndexOfRowIDRequest request;
    request.set_view_id(GetViewId());
    WriteSet(rowIds, request.mutable_row_id());
    ZarnProtocolMessage::GetIndexOfRowIDResponse response;
    if (!CallStubOk(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::GetIndexOfRowID, request, response,
                    mClient.GetRequestTimeout()))
        return;
    ReadSet(response.index(), indexes);
}

int RemoteSoundDatabaseView::GetIndexOfRowID(std::int64_t rowId)
{
    ZarnProtocolMessage::GetIndexOfRowIDRequest request;
    request.set_view_id(GetViewId());
    // Ids travel as ranges, written as the first id and the one past the last, so a single row is
    // a range of length one: row 42 is sent as 42, 43. An answer of 7, 8 is the range holding
    // position 7, and its first number is the result.
    request.add_row_id(rowId);
    request.add_row_id(rowId + 1);
    ZarnProtocolMessage::GetIndexOfRowIDResponse response;
    // An OK answer with no index gives -1 just as a failed request does, so the caller cannot tell
    // the two apart.
    if (!CallStubOk(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::GetIndexOfRowID, request, response,
                    mClient.GetRequestTimeout())
        || response.index_size() == 0)
        return -1;
    return response.index(0);
}

void RemoteSoundDatabaseView::GetRowIDVectorOfIndex(const SparseSet<int>& indexes, std::vector<std::int64_t>& rowIds)
{
    ZarnProtocolMessage::GetRowIDVectorOfIndexRequest request;
    request.set_view_id(GetViewId());
    WriteSet(indexes, request.mutable_index());
    ZarnProtocolMessage::GetRowIDVectorOfIndexResponse response;
    if (!CallStubOk(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::GetRowIDVectorOfIndex, request,
                    response, mClient.GetRequestTimeout()))
        return;
    // This answer is a plain list of ids, not ranges, so it is copied as it stands and keeps the
    // order in which it came.
    rowIds.assign(response.row_id().begin(), response.row_id().end());
}

void RemoteSoundDatabaseView::GetRowIDOfIndex(const SparseSet<int>& indexes, SparseSet<long>& rowIds)
{
    ZarnProtocolMessage::GetRowIDOfIndexRequest request;
    request.set_view_id(GetViewId());
    WriteSet(indexes, request.mutable_index());
    ZarnProtocolMessage::GetRowIDOfIndexResponse response;
    if (!CallStubOk(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::GetRowIDOfIndex, request, response,
                    mClient.GetRequestTimeout()))
        return;
    ReadSet(response.row_id(), rowIds);
}

Desktop::SoundLibraryBase* RemoteSoundDatabaseView::GetSoundLibrary()
{
    return mClient.GetSoundLibrary();
}

void RemoteSoundDatabaseView::ReadColumnsChanged()
{
    ZarnProtocolMessage::SetReadColumnsRequest request;
    request.set_view_id(GetViewId());
    // The full column list is sent, not the difference. The outcome is not looked at, so the base
    // keeps its new columns whether or not the request succeeds; the sort and search conditions
    // below are handled the same way.
    for (const int column : GetReadColumns())
        request.add_read_column(static_cast<ZarnProtocolMessage::SoundDatabase::Column>(column));
    ZarnProtocolMessage::SetReadColumnsResponse response;
    CallStub(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::SetReadColumns, request, response,
             mClient.GetRequestTimeout());
}

void RemoteSoundDatabaseView::SortConditionChanged()
{
    ZarnProtocolMessage::SetSortConditionRequest request;
    request.set_view_id(GetViewId());
    *request.mutable_sort_condition() = GetSortCondition();
    ZarnProtocolMessage::SetSortConditionResponse response;
    CallStub(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::SetSortCondition, request, response,
             mClient.GetRequestTimeout());
}

void RemoteSoundDatabaseView::SearchConditionChanged()
{
    ZarnProtocolMessage::SetSearchConditionRequest request;
    request.set_view_id(GetViewId());
    *request.mutable_search_condition() = GetSearchCondition();
    ZarnProtocolMessage::SetSearchConditionResponse response;
    CallStub(GetStub(mClient, &Client::Stubs::soundLibrary).get(), &Stub::SetSearchCondition, request, response,
             mClient.GetRequestTimeout());
}

void RemoteSoundDatabaseView::HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message)
{
    // The registration was made under this view's own id, so the message type is the only thing
    // left to test.
    if (message.server_message_type_case() == ZarnProtocolMessage::ServerPublishMessage::kSoundDatabaseViewUpdated)
        NotifyViewUpdated();
}

} // namespace Quorvane
