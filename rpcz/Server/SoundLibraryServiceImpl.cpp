/*
 * Serves the sound-library calls of the clients and passes the library's notifications on to
 * clients and open views. View calls go through mViewCalls under a key made from their connection
 * and run with mViewsMutex held; the other calls run their body directly in Answer. Answer and
 * AnswerPage turn an exception of the body into a failure result before they send. The view table
 * is guarded by mViewsMutex, the list of views to notify and the count of running listener calls
 * by mPassMutex. Where these locks nest, the order is object tree, mViewsMutex, mPassMutex, and
 * the listener operations here do without mViewsMutex.
 */
#include "rpcz/Server/SoundLibraryServiceImpl.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include <google/protobuf/arena.h>

#include "API/Message/ServerMessages.pb.h"
#include "Database/RowIdCondition.h"
#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"
#include "Database/SoundDatabaseView.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/ServerObject.h"
#include "rpcz/Server/Server.h"
#include "rpcz/Server/SoundLibraryChanges.h"
#include "rpcz/Server/SparseSetWire.h"
#include "rpcz/Server/Utf8Text.h"
#include "rpcz/Server/ValidUtf8Message.h"

#include "Poco/Data/Extraction.h"

namespace Quorvane {

namespace {

namespace Msg = ZarnProtocolMessage;
using Msg::RESULT_GENERIC_FAILURE;
using Msg::RESULT_MEMORY_ERROR;
using Msg::RESULT_NO_OBJECT;
using Msg::RESULT_NOT_IMPLEMENTED;
using Msg::RESULT_OK;
using Msg::RESULT_WRONG_PARAMETER;

// The read side of the object-tree lock for a scope.
class TreeReadLock {
public:
    // If LockRead throws, no guard object exists and the destructor does not run, so an unlock
    // without a lock cannot happen.
    explicit TreeReadLock(ObjectTreeLock& lock) : mLock(lock) { mLock.LockRead(); }
    ~TreeReadLock() { mLock.UnlockRead(); }
    // A copy would unlock a second time for a single lock.
    TreeReadLock(const TreeReadLock&) = delete;
    TreeReadLock& operator=(const TreeReadLock&) = delete;

private:
    // Held by reference, so the lock has to outlive the guard.
    ObjectTreeLock& mLock;
};

// The recursive write side of the object-tree lock for a scope.
class TreeWriteLock {
public:
    // Pairs one LockWrite with one UnlockWrite, so nested guards in one thread give the recursive
    // lock back in step.
    explicit TreeWriteLock(ObjectTreeLock& lock) : mLock(lock) { mLock.LockWrite(); }
    ~TreeWriteLock() { mLock.UnlockWrite(); }
    TreeWriteLock(const TreeWriteLock&) = delete;
    TreeWriteLock& operator=(const TreeWriteLock&) = delete;

private:
    ObjectTreeLock& mLock;
};

// Uses C stdio, which throws no exceptions; catch blocks and the noexcept Notify call this.
void ReportFailure(const char* method, const char* what)
{
    std::fprintf(stderr, "ERROR: SoundLibraryService::%s failed: %s\n", method, what);
}

// Runs `body`, which fills `response`, and answers once. Whatever the body
// throws answers RESULT_GENERIC_FAILURE with an "ERROR: " line instead.
// `mutex`, when given, is held from before the body until the response has
// gone.
template <class Response, class Body>
void Answer(const char* method, const rpcz::reply<Response>& reply, std::mutex* mutex, Body body)
{
    // The response lives on an arena: a page of records is hundreds of small
    // allocations, made one after the other and freed all at once.
    google::protobuf::Arena arena;
    // The arena owns the message, so it must not be deleted, and it stays valid until the function
    // returns, which is after the send.
    Response& response = *google::protobuf::Arena::CreateMessage<Response>(&arena);
    // Declared outside the try block so that it is still held in the handlers and during the send.
    // It is also declared after the arena, so the mutex is released before the arena's memory is
    // freed.
    std::unique_lock<std::mutex> lock;
    try {
        if (mutex != nullptr)
            lock = std::unique_lock<std::mutex>(*mutex);
        // The default for a body that reports nothing; bodies set the result just when something
        // goes wrong.
        response.set_result(RESULT_OK);
        body(response);
        // Protobuf string fields must hold valid UTF-8, while stored names can be any bytes. The
        // step sits inside the try block so that its own failure is answered as well.
        MakeMessageTextsValidUtf8(response);
    } catch (const std::exception& e) {
        ReportFailure(method, e.what());
        // Drops what the body had filled in before it threw, so a failure carries nothing but its
        // result.
        response.Clear();
        response.set_result(RESULT_GENERIC_FAILURE);
    } catch (...) {
        ReportFailure(method, "unknown exception");
        response.Clear();
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    // Stands outside the try block: what send throws goes to the caller of Answer and does not
    // lead to a second answer here.
    reply.send(response);
}

// A view call's key among the serial view calls: its connection.
std::uint64_t ViewCallKey(const std::string& peerKey)
{
    // Equal peer keys give equal hashes, so the calls of one connection share a key. Two
    // connections whose hashes collide share one too; views are still looked up by their id, so
    // this affects the ordering and not which view is used.
    return std::hash<std::string>{}(peerKey);
}

// The largest page whose records a thread keeps for its next page; a larger
// one is freed once it has gone.
constexpr int kKeptPageRecords = 1000;

// Answer for a page of records, with a response that this thread keeps
// between calls: the view refills its records and their infos in place (it
// reuses the infos of the records it is handed), where a new response would
// allocate every record, info and text again. `body` must leave no record of
// an earlier page behind. `mutex` is held from before the body until the
// response has gone.
template <class Body>
void AnswerPage(const char* method, const rpcz::reply<Msg::ReadRecordsResponse>& reply, std::mutex& mutex, Body body)
{
    // Exists once for each thread and each instantiation of the template. At this point it still
    // holds the records of the thread's previous page.
    thread_local Msg::ReadRecordsResponse tPage;
    std::unique_lock<std::mutex> lock;
    try {
        lock = std::unique_lock<std::mutex>(mutex);
        // Overwrites the result that the previous page left in the kept message.
        tPage.set_result(RESULT_OK);
        body(tPage);
        MakeMessageTextsValidUtf8(tPage);
    } catch (const std::exception& e) {
        ReportFailure(method, e.what());
        // Needed here more than in Answer, because the message outlives the call and half-filled
        // records would otherwise be sent with the failure.
        tPage.Clear();
        tPage.set_result(RESULT_GENERIC_FAILURE);
    } catch (...) {
        ReportFailure(method, "unknown exception");
        tPage.Clear();
        tPage.set_result(RESULT_GENERIC_FAILURE);
    }
    // A large page is freed once it has gone, also when the channel refuses it.
    struct Release {
        // A local class may name tPage because it has thread storage duration; an automatic
        // variable of the function would not be accessible here.
        ~Release()
        {
            // Swapping with a temporary hands the memory to an object that dies at the end of the
            // statement, whereas Clear would keep it for reuse. A page of 1000 records is kept,
            // one of 1001 is freed.
            if (tPage.record_size() > kKeptPageRecords)
                Msg::ReadRecordsResponse().Swap(&tPage);
        }
    } release;
    reply.send(tPage);
}

// A 16-byte field as a UUID; the null UUID for any other length.
Uuid UuidOrNull(const std::string& bytes)
{
    Uuid uuid;
    // A malformed entry still yields a UUID, so a list converted with this keeps its length and
    // positions.
    UuidFromBuffer(bytes, uuid);
    return uuid;
}

// Throws instead of returning null. Inside a body run by Answer, that becomes a printed line and
// RESULT_GENERIC_FAILURE, so callers need no test of their own.
SoundLibrary& InstrumentLibrary()
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (library == nullptr)
        throw std::runtime_error("the sound library is not available");
    return *library;
}

// Looked up anew for each call and not kept, because the library can replace its database while
// the service lives.
SoundDatabase& InstrumentDatabase()
{
    SoundDatabase* database = InstrumentLibrary().GetDatabase();
    if (database == nullptr)
        throw std::runtime_error("the sound database is not open");
    return *database;
}

// Keeps the order and the duplicates of the request.
SoundLibraryBase::DataTypeList DataTypes(const google::protobuf::RepeatedField<int>& field)
{
    SoundLibraryBase::DataTypeList types;
    types.reserve(static_cast<std::size_t>(field.size()));
    for (int type : field)
        types.push_back(static_cast<SoundLibraryBase::DataType>(type));
    return types;
}

// The indexes of the set that lie in a view of `count` rows.
SparseSet<int> CutToView(const SparseSet<int>& indexes, int count)
{
    SparseSet<int> inside;
    for (std::size_t i = 0; i < indexes.GetRangeCount(); ++i) {
        const SparseSet<int>::Range range = indexes.GetRange(static_cast<std::int64_t>(i));
        // Ranges are half-open. With 10 rows, -3 to 4 becomes 0 to 4 and 8 to 15 becomes 8 to 10.
        // A range wholly outside arrives with its start not below its end, such as 12 to 10, and
        // this relies on AppendRange adding nothing for it.
        inside.AppendRange(std::max(range.first, 0), std::min(range.second, count));
    }
    return inside;
}

} // namespace

SoundLibraryServiceImpl::SoundLibraryServiceImpl(Server& server) : SoundLibraryServiceImpl(server, Seams()) {}

// A library given in the seams serves the calls that go through Library(). Calls that use
// InstrumentLibrary or InstrumentDatabase, and the check in FindViewLocked, still look at the
// instrument's own.
SoundLibraryServiceImpl::SoundLibraryServiceImpl(Server& server, Seams seams)
    : mServer(server), mLibrary(seams.library)
{
    // Done in the body, when the members are already constructed, because a notification uses the
    // pass mutex and the view list.
    SoundLibrary::AddListenerWhenCreated(this);
}

SoundLibraryServiceImpl::~SoundLibraryServiceImpl()
{
    // The order of the destructor matters: first leave the library's listeners, then wait for the
    // operations still running, and then take the views down.
    SoundLibrary::RemoveListenerWhenCreated(this);
    {
        std::unique_lock<std::mutex> lock(mPassMutex);
        // Without this wait a listener operation on another thread could go on using members that
        // are being destroyed.
        mPassEnded.wait(lock, [this] { return mRunningListenerCalls == 0; });
    }
    std::vector<ViewPointer> views;
    {
        // Taken before mViewsMutex, in the same order as in DeleteView and CreateView; the
        // opposite order could deadlock with them.
        TreeReadLock tree(mServer.GetContext().GetObjectTreeLock());
        {
            std::lock_guard<std::mutex> lock(mViewsMutex);
            // The pointers are moved, not copied, because DestroyViews waits until its vector is
            // the sole owner.
            for (auto& entry : mViews)
                views.push_back(std::move(entry.second.view));
            mViews.clear();
        }
        DestroyViews(std::move(views));
    }
}

SoundLibraryBase& SoundLibraryServiceImpl::Library() const
{
    // The library from the seams comes first; without one this throws when the instrument's
    // library does not exist.
    if (mLibrary != nullptr)
        return *mLibrary;
    return InstrumentLibrary();
}

// Call with mViewsMutex held and use the pointer no longer than that, since DeleteView may release
// the view as soon as the mutex is free. Null stands both for an unknown id and for a view whose
// database has been replaced.
SoundDatabaseView* SoundLibraryServiceImpl::FindViewLocked(std::int64_t viewId) const
{
    const auto found = mViews.find(viewId);
    if (found == mViews.end())
        return nullptr;
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    // The address alone is not enough: a new database may be allocated where the old one was. The
    // serial recorded by CreateView tells the two apart.
    if (library == nullptr || found->second.database != library->GetDatabase() ||
        found->second.databaseSerial != library->GetDatabaseSerial()) {
        // The entry stays in the table. It goes when the client deletes the view, its connection's
        // views are deleted or the service ends.
        std::fprintf(stderr, "ERROR: SoundLibraryService: view %lld reads a database that is gone\n",
                     static_cast<long long>(viewId));
        return nullptr;
    }
    return found->second.view.get();
}

template <class Request, class Response, class Work>
void SoundLibraryServiceImpl::ServeView(const char* method, const Request& request,
                                        const rpcz::reply<Response>& reply, Work work)
{
    // Request and reply are captured by value because the call may run after this method has
    // returned. The inner lambda can capture by reference, since Answer runs it before returning.
    mViewCalls.Run(ViewCallKey(reply.peer_key()), [this, method, request, reply, work] {
        Answer(method, reply, &mViewsMutex, [&](Response& response) {
            // Lookup and work happen under the same hold of mViewsMutex, so the view cannot be
            // deleted in between. The mutex is shared by all views, so work on one view also keeps
            // out work on the others.
            SoundDatabaseView* view = FindViewLocked(request.view_id());
            if (view == nullptr)
                response.set_result(RESULT_NO_OBJECT);
            else
                work(*view, request, response);
        });
    });
}

// Takes ownership of views that the caller has moved out of the table. A copy left elsewhere would
// keep the use count above 1 and the wait below would not end; for the same reason this must not
// run inside a TellViews pass that holds one of these views.
void SoundLibraryServiceImpl::DestroyViews(std::vector<ViewPointer> views)
{
    if (views.empty())
        return;
    {
        std::unique_lock<std::mutex> lock(mPassMutex);
        // Comes before the wait: once a view is off this list no new pass can copy it, so its use
        // count can only fall.
        for (const ViewPointer& view : views)
            std::erase(mNotifiedViews, view);
        // No pass can take these views any more; the running ones let go of
        // them when they end.
        mPassEnded.wait(lock, [&views] {
            // A count of 1 means that this vector is the sole owner. A view that one running pass
            // still holds stands at 2 and drops to 1 when that pass clears its copy.
            return std::all_of(views.begin(), views.end(), [](const ViewPointer& view) { return view.use_count() == 1; });
        });
    }
    for (ViewPointer& view : views) {
        // Done after mPassMutex is released, so the code of the view's destructor does not run
        // under it. The listener goes first, so the dying view has no service left to call.
        view->RemoveListener(this);
        view.reset();
    }
}

template <class Tell>
void SoundLibraryServiceImpl::TellViews(Tell tell)
{
    std::vector<ViewPointer> views;
    {
        std::lock_guard<std::mutex> lock(mPassMutex);
        // Copies the shared pointers, which keeps these views alive for the pass even if
        // DestroyViews takes them off the list meanwhile.
        views = mNotifiedViews;
    }
    // Runs without mPassMutex, so a slow view does not block other passes. The function passed in
    // must not throw, because that would skip the wake-up below; the callers wrap it in Notify.
    for (const ViewPointer& view : views)
        tell(*view);
    // The shares have to be dropped before the notification, or a waiter would wake, still find a
    // count of 2 and go back to sleep.
    views.clear();
    {
        // The empty critical section closes a gap. A waiter holds the mutex from testing its
        // condition until it sleeps, so passing through the mutex here means that it either saw
        // the new count or is already asleep and will be woken.
        std::lock_guard<std::mutex> lock(mPassMutex);
    }
    // The destructor and DestroyViews wait on this variable with different conditions, so waking a
    // single waiter could pick the wrong one.
    mPassEnded.notify_all();
}

// Also counts views whose database is gone, since these stay in the table until they are deleted.
std::size_t SoundLibraryServiceImpl::GetViewCount() const
{
    std::lock_guard<std::mutex> lock(mViewsMutex);
    return mViews.size();
}

void SoundLibraryServiceImpl::DeleteViewsOfConnection(const std::string& peerKey)
{
    try {
        TreeReadLock tree(mServer.GetContext().GetObjectTreeLock());
        std::lock_guard<std::mutex> lock(mViewsMutex);
        std::vector<ViewPointer> views;
        for (auto it = mViews.begin(); it != mViews.end();) {
            // Moving the pointer out before the erase leaves the local vector as the table's
            // successor in ownership. Erase returns the next position, so the iterator advances by
            // itself just in the other branch.
            if (it->second.peerKey == peerKey) {
                views.push_back(std::move(it->second.view));
                it = mViews.erase(it);
            } else {
                ++it;
            }
        }
        // Waits for running passes with mViewsMutex still held. That works because a pass does not
        // need this mutex; a listener operation that took it would deadlock here.
        DestroyViews(std::move(views));
    } catch (const std::exception& e) {
        // There is no reply to answer here, so the failure is printed and the caller goes on.
        ReportFailure("DeleteViewsOfConnection", e.what());
    }
}

// ----- Views -----

void SoundLibraryServiceImpl::CreateView(const Msg::CreateViewRequest& request,
                                         rpcz::reply<Msg::CreateViewResponse> reply)
{
    // Passes no mutex to Answer, because the tree lock has to be taken before mViewsMutex and the
    // body takes both itself.
    Answer("CreateView", reply, nullptr, [&](Msg::CreateViewResponse& response) {
        const std::string& peerKey = reply.peer_key();
        // Under mViewsMutex.
        auto refused = [&] {
            // The comparison is made before adding, so the view that would exceed either limit is
            // the one refused. The limit per connection is found by counting the entries with the
            // same peer key.
            if (mViews.size() >= kMaxViews)
                return true;
            const auto ofPeer = std::count_if(mViews.begin(), mViews.end(),
                                              [&](const auto& entry) { return entry.second.peerKey == peerKey; });
            return static_cast<std::size_t>(ofPeer) >= kMaxViewsPerConnection;
        };
        bool full = false;
        {
            // A first check, made before the cost of building a view. The mutex is released again,
            // so the answer may be out of date by the time the view exists.
            std::lock_guard<std::mutex> lock(mViewsMutex);
            full = refused();
        }
        if (full) {
            std::fprintf(stderr, "ERROR: SoundLibraryService::CreateView refused: too many views\n");
            response.set_result(RESULT_MEMORY_ERROR);
            return;
        }
        SoundDatabase& database = InstrumentDatabase();
        Context& context = mServer.GetContext();
        // The tree lock keeps the sound-list object alive while the view
        // joins its listeners, and orders the view table after the tree.
        TreeReadLock tree(context.GetObjectTreeLock());
        Object* soundList = nullptr;
        // An id of 0 or below leaves soundList null, and the view is then built without a sound
        // list.
        if (request.sound_list_object_id() > 0) {
            // The edit mutex covers just the lookup; after it the tree lock held above keeps the
            // object alive.
            std::lock_guard<std::recursive_mutex> edit(context.GetEditMutex());
            soundList = context.FindObject(static_cast<ObjectId>(request.sound_list_object_id()));
        }
        // Shared ownership lets a notification pass hold on to the view while another thread
        // removes it from the table.
        auto view = std::make_shared<SoundDatabaseView>(&database, nullptr, soundList, request.read_column(),
                                                        request.sort_condition(), request.search_condition());
        view->AddListener(this);
        const auto viewId = static_cast<std::int64_t>(view->GetViewId());
        std::lock_guard<std::mutex> lock(mViewsMutex);
        // The check is repeated because other connections may have added views while this one was
        // being built. Now the mutex stays held until the entry is in the table, so the limits
        // hold.
        if (refused()) {
            std::fprintf(stderr, "ERROR: SoundLibraryService::CreateView refused: too many views\n");
            std::vector<ViewPointer> views;
            // The view already has this service as its listener, so it goes through DestroyViews,
            // which removes the listener first. It is moved, because a remaining copy would make
            // that wait endless.
            views.push_back(std::move(view));
            DestroyViews(std::move(views));
            response.set_result(RESULT_MEMORY_ERROR);
            return;
        }
        {
            std::lock_guard<std::mutex> pass(mPassMutex);
            // This is a copy and the table gets the original by move below; the order cannot be
            // swapped, since a moved-from pointer would add null to the list. From here on
            // notifications reach the view.
            mNotifiedViews.push_back(view);
        }
        // Records the database's address and serial as they are now; FindViewLocked compares both
        // on each later call.
        mViews.emplace(viewId, ViewEntry{std::move(view), peerKey, &database, InstrumentLibrary().GetDatabaseSerial()});
        response.set_view_id(viewId);
    });
}

void SoundLibraryServiceImpl::DeleteView(const Msg::DeleteViewRequest& request,
                                         rpcz::reply<Msg::DeleteViewResponse> reply)
{
    // Does not use ServeView, for two reasons: the tree lock must come before mViewsMutex, and a
    // view whose database is gone must still be deletable, while FindViewLocked would hide it.
    mViewCalls.Run(ViewCallKey(reply.peer_key()), [this, request, reply] {
        try {
            // Inside the try block because taking the lock happens outside Answer, which handles
            // just what its body throws.
            TreeReadLock tree(mServer.GetContext().GetObjectTreeLock());
            Answer("DeleteView", reply, &mViewsMutex, [&](Msg::DeleteViewResponse& response) {
                const auto found = mViews.find(request.view_id());
                if (found == mViews.end()) {
                    response.set_result(RESULT_NO_OBJECT);
                    return;
                }
                std::vector<ViewPointer> views;
                // The pointer leaves the table entry before the erase, so the vector becomes the
                // owner and the view ends in DestroyViews, not in the erase.
                views.push_back(std::move(found->second.view));
                mViews.erase(found);
                DestroyViews(std::move(views));
            });
        } catch (const std::exception& e) {
            // Reached when something outside the body of Answer throws, such as taking the tree
            // lock.
            ReportFailure("DeleteView", e.what());
            Msg::DeleteViewResponse response;
            response.set_result(RESULT_GENERIC_FAILURE);
            reply.send(response);
        }
    });
}

void SoundLibraryServiceImpl::SetReadColumns(const Msg::SetReadColumnsRequest& request,
                                             rpcz::reply<Msg::SetReadColumnsResponse> reply)
{
    // Nothing is written to the response: Answer has preset RESULT_OK, and ServeView answers for a
    // missing view. The lambda captures nothing and reads the request that ServeView keeps, so it
    // stays valid if it runs later.
    ServeView("SetReadColumns", request, reply, [](SoundDatabaseView& view, const auto& request, auto&) {
        view.SetReadColumns(request.read_column());
    });
}

void SoundLibraryServiceImpl::SetSortCondition(const Msg::SetSortConditionRequest& request,
                                               rpcz::reply<Msg::SetSortConditionResponse> reply)
{
    ServeView("SetSortCondition", request, reply, [](SoundDatabaseView& view, const auto& request, auto&) {
        view.SetSortCondition(request.sort_condition());
    });
}

void SoundLibraryServiceImpl::SetSearchCondition(const Msg::SetSearchConditionRequest& request,
                                                 rpcz::reply<Msg::SetSearchConditionResponse> reply)
{
    ServeView("SetSearchCondition", request, reply, [](SoundDatabaseView& view, const auto& request, auto&) {
        view.SetSearchCondition(request.search_condition());
    });
}

void SoundLibraryServiceImpl::CountResults(const Msg::CountResultsRequest& request,
                                           rpcz::reply<Msg::CountResultsResponse> reply)
{
    ServeView("CountResults", request, reply, [](SoundDatabaseView& view, const auto&, auto& response) {
        // The count can change with the next notification, so ReadRecords asks for it again and
        // does not rely on what a client was told.
        response.set_count(view.CountResults());
    });
}

void SoundLibraryServiceImpl::ReadRecords(const Msg::ReadRecordsRequest& request,
                                          rpcz::reply<Msg::ReadRecordsResponse> reply)
{
    mViewCalls.Run(ViewCallKey(reply.peer_key()), [this, request, reply] {
        // Does the lookup itself instead of using ServeView, because the page is built in the
        // thread's kept response.
        AnswerPage("ReadRecords", reply, mViewsMutex, [&](Msg::ReadRecordsResponse& response) {
            SoundDatabaseView* view = FindViewLocked(request.view_id());
            if (view == nullptr) {
                // Each early exit has to clear the records, because the kept response still holds
                // those of an earlier page, possibly from another view or client.
                response.clear_record();
                response.set_result(RESULT_NO_OBJECT);
                return;
            }
            const std::int64_t offset = request.offset();
            const std::int64_t limit = request.limit();
            // A negative offset or a limit of 0 or less gives an empty page with RESULT_OK, not an
            // error.
            if (offset < 0 || limit <= 0) {
                response.clear_record();
                return;
            }
            const std::int64_t count = view->CountResults();
            // An offset at or past the end is an empty page too, so a client can read on until
            // nothing comes back.
            if (offset >= count) {
                response.clear_record();
                return;
            }
            // With 250 rows, offset 200 and limit 100 this is the smaller of 100 and 50, so 50.
            // Subtracting from the count avoids adding offset and limit, which could overflow, and
            // keeps both numbers within the row count before they are cast to int.
            const std::int64_t cut = std::min(limit, count - offset);
            // The view replaces the records of the previous page, reusing them.
            view->ReadRecords(response.mutable_record(), static_cast<int>(cut), static_cast<int>(offset));
        });
    });
}

void SoundLibraryServiceImpl::GetIndexOfRowID(const Msg::GetIndexOfRowIDRequest& request,
                                              rpcz::reply<Msg::GetIndexOfRowIDResponse> reply)
{
    ServeView("GetIndexOfRowID", request, reply, [](SoundDatabaseView& view, const auto& request, auto& response) {
        SparseSet<int> indexes;
        view.GetIndexOfRowID(ReadRowIdSet(request.row_id()), indexes);
        // The indexes go back as a set of ranges, so they do not tell which row id each one
        // belongs to.
        WriteIndexSet(indexes, response.mutable_index());
    });
}

void SoundLibraryServiceImpl::GetRowIDOfIndex(const Msg::GetRowIDOfIndexRequest& request,
                                              rpcz::reply<Msg::GetRowIDOfIndexResponse> reply)
{
    ServeView("GetRowIDOfIndex", request, reply, [](SoundDatabaseView& view, const auto& request, auto& response) {
        // Indexes beyond the view are dropped and not reported as an error. Count and lookup share
        // one hold of mViewsMutex.
        const SparseSet<int> indexes = CutToView(ReadIndexSet(request.index()), view.CountResults());
        // A set holds the ids without the view's order; GetRowIDVectorOfIndex answers with a list
        // instead.
        SparseSet<long> rowIds;
        view.GetRowIDOfIndex(indexes, rowIds);
        WriteRowIdSet(rowIds, response.mutable_row_id());
    });
}

void SoundLibraryServiceImpl::GetRowIDVectorOfIndex(const Msg::GetRowIDVectorOfIndexRequest& request,
                                                    rpcz::reply<Msg::GetRowIDVectorOfIndexResponse> reply)
{
    ServeView("GetRowIDVectorOfIndex", request, reply,
              [](SoundDatabaseView& view, const auto& request, auto& response) {
                  const SparseSet<int> indexes = CutToView(ReadIndexSet(request.index()), view.CountResults());
                  std::vector<std::int64_t> rowIds;
                  // Counted after the cut, so the reservation is bounded by the view: a request
                  // for 0 to 2000000000 on a view of 50 rows reserves 50 entries.
                  rowIds.reserve(static_cast<std::size_t>(indexes.Count()));
                  view.GetRowIDOfIndex(indexes, rowIds);
                  response.mutable_row_id()->Add(rowIds.begin(), rowIds.end());
              });
}

// ----- Records and queries -----

void SoundLibraryServiceImpl::GetCollectionMultiSampleList(const Msg::GetCollectionMultiSampleListRequest& request,
                                                           rpcz::reply<Msg::GetCollectionMultiSampleListResponse> reply)
{
    Answer("GetCollectionMultiSampleList", reply, nullptr, [&](Msg::GetCollectionMultiSampleListResponse& response) {
        // A bank named twice in the request counts once.
        const std::set<std::string> banks(request.from_bank_name().begin(), request.from_bank_name().end());
        SoundLibraryBase::UuidNameList list;
        Library().GetCollectionMultiSampleList(banks, list);
        for (const auto& [uuid, name] : list) {
            Msg::UuidName* entry = response.add_uuid_name();
            entry->set_uuid(uuid.ToBuffer());
            entry->set_name(name);
        }
    });
}

void SoundLibraryServiceImpl::GetRowIdsForUuids(const Msg::GetRowIdsForUuidsRequest& request,
                                                rpcz::reply<Msg::GetRowIdsForUuidsResponse> reply)
{
    Answer("GetRowIdsForUuids", reply, nullptr, [&](Msg::GetRowIdsForUuidsResponse& response) {
        std::vector<Uuid> uuids;
        uuids.reserve(static_cast<std::size_t>(request.uuid_size()));
        // A malformed UUID is passed on as the null UUID instead of being left out, so the library
        // gets as many UUIDs as the client sent.
        for (const std::string& bytes : request.uuid())
            uuids.push_back(UuidOrNull(bytes));
        std::vector<long> rowIds;
        Library().GetRowIdsForUuids(uuids, rowIds);
        response.mutable_row_id()->Add(rowIds.begin(), rowIds.end());
    });
}

void SoundLibraryServiceImpl::GetStorageSize(const Msg::GetStorageSizeRequest& request,
                                             rpcz::reply<Msg::GetStorageSizeResponse> reply)
{
    Answer("GetStorageSize", reply, nullptr, [&](Msg::GetStorageSizeResponse& response) {
        const SparseSet<long> ids = ReadRowIdSet(request.row_id());
        std::uint64_t total = 0;
        bool measured = false;
        {
            // Held for the measuring alone and released before the response is sent, so a slow
            // client does not hold up writers of the tree.
            TreeReadLock tree(mServer.GetContext().GetObjectTreeLock());
            measured = Library().GetStorageSize(ids, total);
        }
        // On failure the total stays unset, so no partial sum goes out with the error.
        if (measured)
            response.set_total_size_bytes(total);
        else
            response.set_result(Msg::RESULT_FILE_IO_ERROR);
    });
}

void SoundLibraryServiceImpl::ReadRecord(const Msg::ReadRecordRequest& request,
                                         rpcz::reply<Msg::ReadRecordResponse> reply)
{
    Answer("ReadRecord", reply, nullptr, [&](Msg::ReadRecordResponse& response) {
        switch (request.id_type_case()) {
        case Msg::ReadRecordRequest::kRowId: {
            SoundDatabase& database = InstrumentDatabase();
            // The record is read straight into the response. Asking for the mutable field already
            // creates it, so the miss below has to clear it or the client would see an empty
            // record.
            if (!database.SelectRecordsWhere(ZarnProtocolMessage::SoundDatabase::COLUMN_ID, request.row_id(),
                                             *response.mutable_record())) {
                response.clear_record();
                response.set_result(RESULT_NO_OBJECT);
            }
            return;
        }
        case Msg::ReadRecordRequest::kUuid: {
            Uuid uuid;
            // Here a malformed UUID is refused, whereas GetRowIdsForUuids turns it into the null
            // UUID.
            if (!UuidFromBuffer(request.uuid(), uuid)) {
                response.set_result(RESULT_WRONG_PARAMETER);
                return;
            }
            SoundDatabase& database = InstrumentDatabase();
            // The column is compared as Base64 text, so the 16 bytes have to be converted first;
            // comparing the raw bytes would find nothing.
            if (!database.SelectRecordsWhereText(ZarnProtocolMessage::SoundDatabase::COLUMN_UUID,
                                                 UuidToBase64Text(uuid), *response.mutable_record())) {
                response.clear_record();
                response.set_result(RESULT_NO_OBJECT);
            }
            return;
        }
        // Also taken when the request names neither a row id nor a UUID.
        default:
            response.set_result(RESULT_NOT_IMPLEMENTED);
        }
    });
}

void SoundLibraryServiceImpl::ReadMultipleRecords(const Msg::ReadMultipleRecordsRequest& request,
                                                  rpcz::reply<Msg::ReadMultipleRecordsResponse> reply)
{
    Answer("ReadMultipleRecords", reply, nullptr, [&](Msg::ReadMultipleRecordsResponse& response) {
        const SparseSet<long> ids = ReadRowIdSet(request.row_id());
        // No ids give no condition to put after WHERE, so this answers RESULT_OK without records
        // and without touching the database.
        if (ids.IsEmpty())
            return;
        SoundDatabase& database = InstrumentDatabase();
        SqlStatement statement("SELECT * FROM ");
        statement.Append(database.GetTableName()).Append(" WHERE ");
        // The two limits come from the database and shape the condition that is built from the id
        // ranges.
        AppendRowIdCondition(statement, ids, database.GetMinRangeLength(), database.GetMaxIdsPerStatement());
        std::vector<SoundDatabase::Record> records;
        // The whole result is read into memory before the first record goes into the response.
        database.RequireConnection().Execute(statement, Poco::Data::Keywords::into(records));
        response.mutable_record()->Reserve(static_cast<int>(records.size()));
        for (SoundDatabase::Record& record : records)
            *response.add_record() = std::move(record);
    });
}

void SoundLibraryServiceImpl::GetExampleRecord(const Msg::GetExampleRecordRequest& request,
                                               rpcz::reply<Msg::GetExampleRecordResponse> reply)
{
    Answer("GetExampleRecord", reply, nullptr, [&](Msg::GetExampleRecordResponse& response) {
        SoundLibraryBase::ColumnSet columns;
        for (int column : request.column())
            columns.insert(static_cast<SoundLibraryBase::Column>(column));
        SoundLibraryBase::ColumnSet shared;
        // The library fills both outputs: the columns it reports back in shared and the record in
        // the response.
        Library().GetExampleRecord(ReadRowIdSet(request.id_range()), columns, shared, *response.mutable_record());
        // The column set is sorted, so the columns go out in ascending order whatever order the
        // request had.
        for (SoundLibraryBase::Column column : shared)
            response.add_column(column);
    });
}

void SoundLibraryServiceImpl::GetUniqueStringValues(const Msg::GetUniqueStringValuesRequest& request,
                                                    rpcz::reply<Msg::GetUniqueStringValuesResponse> reply)
{
    Answer("GetUniqueStringValues", reply, nullptr, [&](Msg::GetUniqueStringValuesResponse& response) {
        std::set<std::string> values;
        Library().GetUniqueStringValues(request.column(), values, request.data_type());
        // The texts made valid keep the order and stay distinct only as
        // bytes were: sort and deduplicate what is sent.
        std::set<std::string> valid;
        // Answer would make these texts valid too, but only after the list is built, when values
        // that have become equal could no longer be merged.
        for (const std::string& value : values)
            valid.insert(MakeValidUtf8(value));
        for (const std::string& value : valid)
            response.add_value(value);
    });
}

void SoundLibraryServiceImpl::GetIdsMatchingDataTypes(const Msg::GetIdsMatchingDataTypesRequest& request,
                                                      rpcz::reply<Msg::GetIdsMatchingDataTypesResponse> reply)
{
    Answer("GetIdsMatchingDataTypes", reply, nullptr, [&](Msg::GetIdsMatchingDataTypesResponse& response) {
        SparseSet<long> ids;
        // The library works with a set, so the ids come back as ranges and not grouped by data
        // type.
        Library().GetIdsMatchingDataTypes(DataTypes(request.data_type()), ids);
        WriteRowIdSet(ids, response.mutable_row_id_sparse_set());
    });
}

void SoundLibraryServiceImpl::GetCollectionUuid(const Msg::GetCollectionUuidRequest& request,
                                                rpcz::reply<Msg::GetCollectionUuidResponse> reply)
{
    Answer("GetCollectionUuid", reply, nullptr, [&](Msg::GetCollectionUuidResponse& response) {
        // Asks the instrument's library directly, so a library given in the seams is not consulted
        // here.
        response.set_uuid(InstrumentLibrary().FindCollectionUuidByName(request.name()).ToBuffer());
    });
}

void SoundLibraryServiceImpl::GetCollectionNames(const Msg::GetCollectionNamesRequest& request,
                                                 rpcz::reply<Msg::GetCollectionNamesResponse> reply)
{
    Answer("GetCollectionNames", reply, nullptr, [&](Msg::GetCollectionNamesResponse& response) {
        std::vector<std::string> names;
        Library().GetCollectionNames(DataTypes(request.data_type()), names);
        // Sent in the order in which the library returned them; no sorting is done here.
        for (const std::string& name : names)
            response.add_collection_name(name);
    });
}

void SoundLibraryServiceImpl::GetAllCollectionInfo(const Msg::GetAllCollectionInfoRequest&,
                                                   rpcz::reply<Msg::GetAllCollectionInfoResponse> reply)
{
    Answer("GetAllCollectionInfo", reply, nullptr, [&](Msg::GetAllCollectionInfoResponse& response) {
        // Reads the collections from the instrument's library, not through Library(), as
        // GetCollectionUuid does.
        for (const auto& [uuid, entry] : InstrumentLibrary().GetCollections()) {
            Msg::GetAllCollectionInfoResponse::CollectionInfo* info = response.add_collection_info();
            info->set_name(entry.name);
            info->set_uuid(uuid.ToBuffer());
            info->set_preload(entry.preload);
            info->set_storage_size_bytes(entry.storageSize);
            info->set_ram_size_bytes(entry.ramSize);
        }
    });
}

void SoundLibraryServiceImpl::GetInstruments(const Msg::GetInstrumentsRequest& request,
                                             rpcz::reply<Msg::GetInstrumentsResponse> reply)
{
    Answer("GetInstruments", reply, nullptr, [&](Msg::GetInstrumentsResponse& response) {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::int32_t builtIn = 0;
        InstrumentDatabase().GetInstruments(request.data_type(), pairs, builtIn);
        // The pairs travel as two parallel lists: main category i belongs to sub category i. Both
        // must be added in the same step, or later pairs shift against each other.
        for (const auto& [main, sub] : pairs) {
            response.add_main_category(main);
            response.add_sub_category(sub);
        }
        response.set_num_presets(builtIn);
    });
}

void SoundLibraryServiceImpl::GetTotalWaveMotionDataSize(const Msg::GetTotalWaveMotionDataSizeRequest&,
                                                         rpcz::reply<Msg::GetTotalWaveMotionDataSizeResponse> reply)
{
    Answer("GetTotalWaveMotionDataSize", reply, nullptr, [&](Msg::GetTotalWaveMotionDataSizeResponse& response) {
        response.set_size_bytes(Library().GetTotalWaveMotionDataSize());
    });
}

// ----- Changes and tasks -----

#define QUORVANE_SOUND_LIBRARY_CHANGE(Method)                                                                   \
    void SoundLibraryServiceImpl::Method(const Msg::Method##Request& request,                                  \
                                         rpcz::reply<Msg::Method##Response> reply)                              \
    {                                                                                                           \
        Answer(#Method, reply, nullptr, [&](Msg::Method##Response& response) {                                  \
            if constexpr (SoundLibraryChanges::HoldsTreeWriteLock(#Method)) {                                   \
                TreeWriteLock tree(mServer.GetContext().GetObjectTreeLock());                                   \
                SoundLibraryChanges::Method(Library(), request, response);                                      \
            } else {                                                                                            \
                SoundLibraryChanges::Method(Library(), request, response);                                      \
            }                                                                                                   \
        });                                                                                                     \
    }

// Each use defines one service method. The name selects the message types, the function in
// SoundLibraryChanges and the text looked up in kTreeWriteLockedMethods, so a rename that misses
// that list still compiles but runs without the lock. The guard lives inside the body, so the tree
// is released before the response is sent. Answer gets no mutex here, so notifications raised by a
// change can be handled while it runs.
QUORVANE_SOUND_LIBRARY_CHANGE(GetMultiSampleRemapTable)
QUORVANE_SOUND_LIBRARY_CHANGE(RemapMultiSampleReferences)
QUORVANE_SOUND_LIBRARY_CHANGE(ImportFile)
QUORVANE_SOUND_LIBRARY_CHANGE(ImportFolder)
QUORVANE_SOUND_LIBRARY_CHANGE(ImportFromBuffer)
QUORVANE_SOUND_LIBRARY_CHANGE(UpdateObjectInfo)
QUORVANE_SOUND_LIBRARY_CHANGE(ExportAll)
QUORVANE_SOUND_LIBRARY_CHANGE(ExportLibrary)
QUORVANE_SOUND_LIBRARY_CHANGE(ExportToBuffer)
QUORVANE_SOUND_LIBRARY_CHANGE(RebuildDatabase)
QUORVANE_SOUND_LIBRARY_CHANGE(UpdateMetadata)
QUORVANE_SOUND_LIBRARY_CHANGE(AddTag)
QUORVANE_SOUND_LIBRARY_CHANGE(RemoveTag)
QUORVANE_SOUND_LIBRARY_CHANGE(DeleteSound)
QUORVANE_SOUND_LIBRARY_CHANGE(DeleteAllSoundsForType)
QUORVANE_SOUND_LIBRARY_CHANGE(DuplicateSound)
QUORVANE_SOUND_LIBRARY_CHANGE(SetCollectionPreload)
QUORVANE_SOUND_LIBRARY_CHANGE(UpdateProgramInPerformance)
QUORVANE_SOUND_LIBRARY_CHANGE(PerformSoundConversionTasks)
QUORVANE_SOUND_LIBRARY_CHANGE(GenerateReport)

#undef QUORVANE_SOUND_LIBRARY_CHANGE

// ----- Listener operations -----

namespace {

// Counts a listener operation running in the service for the destructor,
// which waits until none runs.
class RunningCall {
public:
    // Counted in the constructor, under the same mutex with which the destructor of the service
    // tests the count.
    RunningCall(std::mutex& mutex, std::condition_variable& ended, int& count)
        : mMutex(mutex), mEnded(ended), mCount(count)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCount;
    }
    ~RunningCall()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Runs on every way out of the listener operation, so an early exit cannot leave the
            // count too high and the service's destructor waiting.
            --mCount;
        }
        mEnded.notify_all();
    }
    // A copy would count down twice for one count up.
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

private:
    std::mutex& mMutex;
    std::condition_variable& mEnded;
    int& mCount;
};

// A listener operation reports what it throws: the library's caller (an
// import, a background load) must go on.
template <class Body>
void Notify(const char* operation, Body body) noexcept
{
    // The function is noexcept, so an exception that slipped past these handlers would end the
    // process; the catch-all below must stay.
    try {
        body();
    } catch (const std::exception& e) {
        ReportFailure(operation, e.what());
    } catch (...) {
        ReportFailure(operation, "unknown exception");
    }
}

} // namespace

// Sound and collection notifications go out under object id 1, while ViewUpdated uses the id of
// the view.
void SoundLibraryServiceImpl::PublishSoundIds(int notification, const SparseSet<long>& ids)
{
    Msg::ServerPublishMessage message;
    message.set_object_id(1);
    switch (notification) {
    case Msg::ServerPublishMessage::kSoundLibrarySoundAdded:
        WriteRowIdSet(ids, message.mutable_sound_library_sound_added()->mutable_id_range());
        break;
    case Msg::ServerPublishMessage::kSoundLibrarySoundRemoved:
        WriteRowIdSet(ids, message.mutable_sound_library_sound_removed()->mutable_id_range());
        break;
    // Any value other than added or removed is published as a change, so a new kind of
    // notification needs its own case.
    default:
        WriteRowIdSet(ids, message.mutable_sound_library_sound_changed()->mutable_id_range());
        break;
    }
    mServer.PublishMessage(message);
}

void SoundLibraryServiceImpl::PublishCollections(bool added, const CollectionNameMap& collections)
{
    Msg::ServerPublishMessage message;
    message.set_object_id(1);
    // A generic lambda, because the added and removed notifications are different message types
    // that share the same two fields. UUID i belongs to name i, so both are added together.
    auto fill = [&collections](auto* notification) {
        for (const auto& [uuid, name] : collections) {
            // The UUID goes out as text here, whereas CollectionPreloadChanged sends its bytes.
            notification->add_uuid(uuid.ToString());
            // Published messages do not pass through Answer, so the name has to be made valid
            // UTF-8 here.
            notification->add_name(MakeValidUtf8(name));
        }
    };
    if (added)
        fill(message.mutable_sound_library_collection_added());
    else
        fill(message.mutable_sound_library_collection_removed());
    mServer.PublishMessage(message);
}

void SoundLibraryServiceImpl::CollectionsAdded(SoundLibraryBase*, const CollectionNameMap& collections)
{
    // Constructed first and therefore destroyed last, so the service counts as in use until the
    // operation is completely done.
    RunningCall running(mPassMutex, mPassEnded, mRunningListenerCalls);
    Notify("CollectionsAdded", [&] { PublishCollections(true, collections); });
}

void SoundLibraryServiceImpl::CollectionsRemoved(SoundLibraryBase*, const CollectionNameMap& collections)
{
    RunningCall running(mPassMutex, mPassEnded, mRunningListenerCalls);
    Notify("CollectionsRemoved", [&] { PublishCollections(false, collections); });
}

void SoundLibraryServiceImpl::SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids)
{
    RunningCall running(mPassMutex, mPassEnded, mRunningListenerCalls);
    // Clients are told before the views. A failure to publish ends inside this Notify, so the
    // views still learn of the new sounds.
    Notify("SoundsAdded", [&] { PublishSoundIds(Msg::ServerPublishMessage::kSoundLibrarySoundAdded, ids); });
    // The inner Notify is per view, so one view that throws does not keep the news from the views
    // after it.
    TellViews([&](SoundDatabaseView& view) { Notify("SoundsAdded", [&] { view.SoundsAdded(library, ids); }); });
}

void SoundLibraryServiceImpl::SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids)
{
    RunningCall running(mPassMutex, mPassEnded, mRunningListenerCalls);
    // Same order as for added sounds, so a view update raised during the pass below goes out after
    // the removed ids.
    Notify("SoundsRemoved", [&] { PublishSoundIds(Msg::ServerPublishMessage::kSoundLibrarySoundRemoved, ids); });
    TellViews([&](SoundDatabaseView& view) { Notify("SoundsRemoved", [&] { view.SoundsRemoved(library, ids); }); });
}

void SoundLibraryServiceImpl::SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids)
{
    RunningCall running(mPassMutex, mPassEnded, mRunningListenerCalls);
    Notify("SoundsChanged", [&] { PublishSoundIds(Msg::ServerPublishMessage::kSoundLibrarySoundChanged, ids); });
    // The views are told about changes as well as about added and removed sounds; collection
    // notifications go to the clients alone.
    TellViews([&](SoundDatabaseView& view) { Notify("SoundsChanged", [&] { view.SoundsChanged(library, ids); }); });
}

void SoundLibraryServiceImpl::CollectionPreloadChanged(SoundLibraryBase*, const Uuid& collection, bool preload)
{
    RunningCall running(mPassMutex, mPassEnded, mRunningListenerCalls);
    // The message is built inside Notify, so a failure while filling it is reported just like one
    // while publishing.
    Notify("CollectionPreloadChanged", [&] {
        Msg::ServerPublishMessage message;
        message.set_object_id(1);
        Msg::NotifySoundLibraryCollectionPreloadChanged* changed =
            message.mutable_sound_library_collection_preload_changed();
        changed->set_uuid(collection.ToBuffer());
        changed->set_preload(preload);
        mServer.PublishMessage(message);
    });
}

// Called by a view and not by the library. It takes none of the service's mutexes, so a view can
// raise it while a view call holds mViewsMutex. DestroyViews removes the service as listener
// before it releases the view.
void SoundLibraryServiceImpl::ViewUpdated(SoundDatabaseViewBase* view)
{
    if (view == nullptr)
        return;
    Notify("ViewUpdated", [&] {
        Msg::ServerPublishMessage message;
        // The same id that CreateView returned, by which a client recognises its view.
        message.set_object_id(static_cast<std::int64_t>(view->GetViewId()));
        // The call itself selects this notification in the message; there is nothing to fill in,
        // and without it the message would carry just an id.
        message.mutable_sound_database_view_updated();
        mServer.PublishMessage(message);
    });
}

} // namespace Quorvane
