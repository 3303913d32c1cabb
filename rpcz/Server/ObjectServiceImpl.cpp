/*
 * Answers the clients' object requests: a handler finds the addressed object, reads or changes it
 * under the locks it names, and sends one reply. Each handler hands its work as a lambda to Serve,
 * often by way of ServeObject, which adds the lookup. The work only fills the response, and sets a
 * result code when something fails; Serve sends it after the locks are gone. Changes to objects
 * marked for joined clients pass AdmittedToChange first, and value changes to them hold back a
 * machine restart until the reply has been sent.
 */
#include "rpcz/Server/ObjectServiceImpl.h"

#include <google/protobuf/arena.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Engine.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/JoinedClientsOnly.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/ObjectReference.h"
#include "Storage/ParameterValue.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/ServerObject.h"
#include "Storage/ObjectPoolNames.h"
#include "Storage/Uuid.h"
#include "System/FileSystem.h"
#include "rpcz/Server/JoinedClients.h"
#include "rpcz/Server/ModulatedValueSource.h"
#include "rpcz/Server/ObjectDigest.h"
#include "rpcz/Server/ObjectFinder.h"
#include "rpcz/Server/ObjectPoolFinder.h"
#include "rpcz/Server/ServiceFailure.h"
#include "rpcz/Server/SystemUpdateRestart.h"
#include "rpcz/Server/Utf8Text.h"
#include "rpcz/Server/ValidUtf8Message.h"

namespace Quorvane {

namespace Msg = ZarnProtocolMessage;

namespace {

// The locks of a method, taken in this order: object-tree lock, then edit
// mutex.
enum class Locks {
    // For a handler that must check something before it waits for the tree lock, and then takes
    // that lock itself.
    NONE,
    READ,
    // Shares the tree with other readers but still excludes other holders of the edit mutex. That
    // mutex is recursive, so a lookup by id may take it again on the same thread.
    READ_EDIT,
    WRITE,
    WRITE_EDIT,
};

// Holds a method's locks for a scope; released in the reverse order, also
// when taking the second one throws.
class MethodLocks {
public:
    // Takes the tree lock first and the edit mutex second, the one order used here; a thread
    // taking them the other way round could deadlock with this one. The mode actually held is
    // noted only after the lock call returns, so a call that throws leaves nothing to release.
    MethodLocks(Context& context, Locks locks)
        : mTree(context.GetObjectTreeLock())
    {
        switch (locks) {
        case Locks::NONE:
            // Leaves mTreeHeld at NONE and mEdit empty, so the destructor has nothing to give
            // back.
            return;
        case Locks::READ:
        case Locks::READ_EDIT:
            mTree.LockRead();
            mTreeHeld = Held::READ;
            break;
        case Locks::WRITE:
        case Locks::WRITE_EDIT:
            mTree.LockWrite();
            mTreeHeld = Held::WRITE;
            break;
        }
        if (locks == Locks::READ_EDIT || locks == Locks::WRITE_EDIT) {
            // An object whose constructor throws never gets its destructor run, so the tree lock
            // already taken has to be released by hand before the exception goes on.
            try {
                mEdit = std::unique_lock<std::recursive_mutex>(context.GetEditMutex());
            } catch (...) {
                ReleaseTree();
                throw;
            }
        }
    }
    // The edit mutex is unlocked explicitly because members are destroyed only after this body.
    // Left to mEdit's own destructor, it would be released after the tree lock, not before it.
    ~MethodLocks()
    {
        if (mEdit.owns_lock())
            mEdit.unlock();
        ReleaseTree();
    }
    // A copy would release the same tree lock a second time.
    MethodLocks(const MethodLocks&) = delete;
    MethodLocks& operator=(const MethodLocks&) = delete;

private:
    enum class Held { NONE, READ, WRITE };

    // Unlocks in the mode that was taken and then resets it, so a further call does nothing.
    void ReleaseTree()
    {
        if (mTreeHeld == Held::READ)
            mTree.UnlockRead();
        else if (mTreeHeld == Held::WRITE)
            mTree.UnlockWrite();
        mTreeHeld = Held::NONE;
    }

    ObjectTreeLock& mTree;
    Held mTreeHeld = Held::NONE;
    std::unique_lock<std::recursive_mutex> mEdit;
};

// Throws where a null context would otherwise be dereferenced. Serve calls it inside its try
// block, so a thread without a context still answers, with RESULT_GENERIC_FAILURE.
Context& CurrentContext()
{
    if (Context::sContext == nullptr)
        throw std::logic_error("no engine context on this thread");
    return *Context::sContext;
}

// Takes no exception argument, so it has to be called from inside a catch block, while the
// exception is still the current one.
void ReportException(const char* method)
{
    ReportServiceException("ObjectService", method);
}

template <class Response>
void Send(const char* method, const rpcz::reply<Response>& reply, const Response& response)
{
    SendOrFail("ObjectService", method, reply, response);
}

// The object the request addresses, or null with RESULT_NO_OBJECT set.
template <class Response>
ServerObject* FindFor(ObjectFinder& finder, const Msg::ObjectPath& path, Response& response)
{
    // Response can be any message with a result field. GetMultipleDigests uses this to put the
    // failure into a single digest instead of the whole reply.
    ServerObject* object = finder.FindObject(path);
    if (object == nullptr)
        response.set_result(Msg::RESULT_NO_OBJECT);
    return object;
}

// The frame of every method: `work(context)` under the method's locks, where
// any exception sets RESULT_GENERIC_FAILURE (fields filled before it stay);
// the locks are released, and only then is `response` sent.
template <class Response, class Work>
void Serve(const char* method, Locks locks, const rpcz::reply<Response>& reply, Response& response, Work&& work)
{
    try {
        Context& context = CurrentContext();
        // Lives inside the try block, so when the work throws, unwinding releases the locks before
        // the catch body runs and reports.
        MethodLocks held(context, locks);
        work(context);
    } catch (...) {
        response.set_result(Msg::RESULT_GENERIC_FAILURE);
        ReportException(method);
    }
    // Sending from here keeps a slow send from holding up other users of the tree. It also means
    // the response must hold copies, never pointers into objects, which may change or go once the
    // locks are released.
    Send(method, reply, response);
}

// Serve for a method on the object at `path`: `work(object, context)` runs
// under the locks once the object is found; without it the answer is
// RESULT_NO_OBJECT.
template <class Response, class Work>
void ServeObject(ObjectFinder& finder, const char* method, Locks locks, const Msg::ObjectPath& path,
    const rpcz::reply<Response>& reply, Response& response, Work&& work)
{
    // The captures are references to the caller's locals, which works because Serve runs the
    // lambda before it returns.
    Serve(method, locks, reply, response, [&](Context& context) {
        if (ServerObject* object = FindFor(finder, path, response))
            work(*object, context);
    });
}

// False, with RESULT_GENERIC_FAILURE and an "ERROR: " line, when `object`
// carries the joined-clients-only mark and the connection has not joined.
template <class Response>
bool AdmittedToChange(const JoinedClients* joined, const char* method, ServerObject& object,
    const std::string& peerKey, Response& response)
{
    // Any one of three conditions admits the request: no register of joined clients was given, the
    // object has no mark, or this connection has joined. The null test comes first because the
    // last condition dereferences the pointer.
    if (joined == nullptr || !JoinedClientsOnly::IsMarked(object) || joined->HasJoined(peerKey))
        return true;
    std::fprintf(stderr, "ERROR: ObjectService %s refused: \"%s\" is changed only by a client that has joined "
        "with Add\n", method, MakeValidUtf8(object.GetFullPath()).c_str());
    response.set_result(Msg::RESULT_GENERIC_FAILURE);
    return false;
}

// The path a client gave, resolved inside the file system's roots, or false
// (with an "ERROR: " line) when it is refused.
bool ResolveClientPath(const char* method, const std::string& path, std::string& resolved)
{
    // `resolved` is to be used only when this returns true; callers leave the file operation out
    // otherwise.
    if (FileSystem::GetInstance()->ResolvePath(path, resolved))
        return true;
    std::fprintf(stderr, "ERROR: ObjectService %s: refused the path \"%s\"\n", method,
        MakeValidUtf8(path).c_str());
    return false;
}

// With a null block of size 0 the arena gets its first block from the heap. A block passed in
// stays the caller's: the arena does not free it, so it has to outlive the arena.
google::protobuf::ArenaOptions DigestArenaOptions(char* initialBlock, std::size_t initialBlockSize)
{
    google::protobuf::ArenaOptions options;
    options.start_block_size = ObjectServiceImpl::kDigestArenaFirstBlockSize;
    options.max_block_size = ObjectServiceImpl::kDigestArenaMaxBlockSize;
    options.initial_block = initialBlock;
    options.initial_block_size = initialBlockSize;
    return options;
}

// The change type passed on by the handlers whose object call takes one, so client changes of
// values and children are all reported alike.
constexpr Object::ChangeType kUserEdit = Object::EDIT;

} // namespace

// Only the finder is required; the pointers may be null. Without pools the pool requests answer
// RESULT_NO_OBJECT, without a modulation source its lists stay empty, without the register of
// joined clients no request is refused for not having joined, and without the restart holder
// changes run directly. Nothing here is owned, so whatever is passed in has to outlive the
// service.
ObjectServiceImpl::ObjectServiceImpl(ObjectFinder& finder, ObjectPoolFinder* pools, ModulatedValueSource* modulation,
    const JoinedClients* joined, SystemUpdateRestart* updateRestart)
    : mFinder(finder)
    , mPools(pools)
    , mModulation(modulation)
    , mJoined(joined)
    , mUpdateRestart(updateRestart)
{
}

ObjectServiceImpl::~ObjectServiceImpl() = default;

// ----- Lookup, digests, tree and values. -----

void ObjectServiceImpl::GetID(const Msg::GetIDRequest& request, Reply<Msg::GetIDResponse> reply)
{
    Msg::GetIDResponse response;
    Serve("GetID", Locks::READ, reply, response, [&](Context&) {
        // This request carries its address as plain path text, not as an ObjectPath, so it goes
        // through Serve and sets the missing-object result itself.
        ServerObject* object = mFinder.FindObjectByFullPath(request.object_path().c_str());
        if (object == nullptr) {
            response.set_result(Msg::RESULT_NO_OBJECT);
            return;
        }
        response.set_object_id(static_cast<std::int64_t>(object->GetID()));
    });
}

void ObjectServiceImpl::GetName(const Msg::GetNameRequest& request, Reply<Msg::GetNameResponse> reply)
{
    Msg::GetNameResponse response;
    ServeObject(mFinder, "GetName", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_name(MakeValidUtf8(object.GetName())); });
}

void ObjectServiceImpl::IsEnabled(const Msg::IsEnabledRequest& request, Reply<Msg::IsEnabledResponse> reply)
{
    Msg::IsEnabledResponse response;
    ServeObject(mFinder, "IsEnabled", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_enabled(object.IsEnabled()); });
}

void ObjectServiceImpl::GetFullPath(const Msg::GetFullPathRequest& request, Reply<Msg::GetFullPathResponse> reply)
{
    Msg::GetFullPathResponse response;
    ServeObject(mFinder, "GetFullPath", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_full_path(MakeValidUtf8(object.GetFullPath())); });
}

void ObjectServiceImpl::GetDigest(const Msg::GetDigestRequest& request, Reply<Msg::GetDigestResponse> reply)
{
    // Gives the arena its first block on the stack, so a small digest needs no arena block from
    // the heap. It is declared before the arena and therefore destroyed after it, and aligned for
    // any type because messages are placed directly in it.
    alignas(std::max_align_t) char initialBlock[kDigestStackBlockSize];
    google::protobuf::Arena arena(DigestArenaOptions(initialBlock, sizeof initialBlock));
    // The arena owns the message, so there is no delete. It stays valid until the handler returns,
    // which is after the reply has been sent.
    auto* response = google::protobuf::Arena::CreateMessage<Msg::GetDigestResponse>(&arena);
    // The edit mutex is held for the whole digest, so no other thread holding it can change the
    // object between two fields.
    ServeObject(mFinder, "GetDigest", Locks::READ_EDIT, request.object_path(), reply, *response,
        [&](ServerObject& object, Context&) { FillDigest(object, *response); });
}

void ObjectServiceImpl::GetMultipleDigests(const Msg::GetMultipleDigestsRequest& request,
    Reply<Msg::GetMultipleDigestsResponse> reply)
{
    google::protobuf::Arena arena(DigestArenaOptions(nullptr, 0));
    auto* response = google::protobuf::Arena::CreateMessage<Msg::GetMultipleDigestsResponse>(&arena);
    // Takes only the tree's read lock for the whole request. The edit mutex is taken anew for each
    // path below, so a long list lets other editors in between two objects; the digests may then
    // show different moments, though each is filled in one hold.
    Serve("GetMultipleDigests", Locks::READ, reply, *response, [&](Context& context) {
        for (const Msg::ObjectPath& path : request.object_path()) {
            // Added before the lookup so that replies match requests by position. For three paths
            // of which the second is unknown, three digests come back, and the second carries only
            // its own RESULT_NO_OBJECT while the overall result is untouched.
            Msg::GetDigestResponse& digest = *response->add_digest();
            std::lock_guard<std::recursive_mutex> edit(context.GetEditMutex());
            if (ServerObject* object = FindFor(mFinder, path, digest))
                FillDigest(*object, digest);
        }
    });
}

void ObjectServiceImpl::GetDeepDigest(const Msg::GetDeepDigestRequest& request,
    Reply<Msg::GetDeepDigestResponse> reply)
{
    google::protobuf::Arena arena(DigestArenaOptions(nullptr, 0));
    auto* response = google::protobuf::Arena::CreateMessage<Msg::GetDeepDigestResponse>(&arena);
    // Walks the subtree with an explicit stack instead of recursion, so a deep tree does not use
    // up the worker's call stack. The read lock is held from the lookup to the last digest,
    // because the stack keeps bare object pointers.
    Serve("GetDeepDigest", Locks::READ, reply, *response, [&](Context&) {
        ServerObject* found = mFinder.FindObject(request.object_path());
        // Depth first, parent before children, children in index order.
        std::vector<Object*> pending;
        if (found != nullptr)
            pending.push_back(found);
        while (!pending.empty()) {
            Object* object = pending.back();
            pending.pop_back();
            FillDigest(*object, *response->add_digest());
            // The last child is pushed first because the stack gives back its newest entry.
            // Children 0, 1, 2 are pushed as 2, 1, 0, so 0 is taken next and its whole subtree is
            // written before 1.
            for (int i = object->GetNumChildren() - 1; i >= 0; --i) {
                if (Object* child = object->GetChildObject(i))
                    pending.push_back(child);
            }
        }
        // A found object adds at least its own digest, so an empty list means that the lookup
        // failed.
        if (response->digest_size() == 0)
            response->set_result(Msg::RESULT_NO_OBJECT);
    });
}

void ObjectServiceImpl::GetNumChildren(const Msg::GetNumChildrenRequest& request,
    Reply<Msg::GetNumChildrenResponse> reply)
{
    Msg::GetNumChildrenResponse response;
    ServeObject(mFinder, "GetNumChildren", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_num_children(object.GetNumChildren()); });
}

void ObjectServiceImpl::GetChildObject(const Msg::GetChildRequest& request, Reply<Msg::GetChildResponse> reply)
{
    Msg::GetChildResponse response;
    ServeObject(mFinder, "GetChildObject", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            // The index is passed on unchecked; when the object returns no child for it, the
            // answer is the same result code as for an unknown parent.
            Object* child = object.GetChildObject(request.child_index());
            if (child == nullptr) {
                response.set_result(Msg::RESULT_NO_OBJECT);
                return;
            }
            response.set_object_id(static_cast<std::int64_t>(child->GetID()));
        });
}

void ObjectServiceImpl::HasDynamicChildren(const Msg::HasDynamicChildrenRequest& request,
    Reply<Msg::HasDynamicChildrenResponse> reply)
{
    Msg::HasDynamicChildrenResponse response;
    ServeObject(mFinder, "HasDynamicChildren", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_has_dynamic_children(object.HasDynamicChildren()); });
}

void ObjectServiceImpl::DeleteChildObject(const Msg::DeleteChildRequest& request,
    Reply<Msg::DeleteChildResponse> reply)
{
    Msg::DeleteChildResponse response;
    ServeObject(mFinder, "DeleteChildObject", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            // A refused deletion gives the same code as an unknown parent, so the client cannot
            // tell the two apart by the result.
            if (!object.DeleteChildObject(request.start_index(), request.num_objects(), kUserEdit))
                response.set_result(Msg::RESULT_NO_OBJECT);
        });
}

void ObjectServiceImpl::RearrangeChildObject(const Msg::RearrangeChildRequest& request,
    Reply<Msg::RearrangeChildResponse> reply)
{
    Msg::RearrangeChildResponse response;
    ServeObject(mFinder, "RearrangeChildObject", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            // Copies the indexes out of the protobuf field into the vector type the object's call
            // takes, in the order the client sent them.
            std::vector<int> positions;
            positions.reserve(static_cast<std::size_t>(request.index_size()));
            for (const std::int32_t index : request.index())
                positions.push_back(index);
            object.RearrangeChildObject(positions, kUserEdit);
        });
}

void ObjectServiceImpl::CreateChildObject(const Msg::CreateChildRequest& request,
    Reply<Msg::CreateChildResponse> reply)
{
    Msg::CreateChildResponse response;
    ServeObject(mFinder, "CreateChildObject", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            const int count = object.GetNumChildren();
            // A start index outside 0 to count means append. With 5 children, 2 stays 2 and 5
            // appends, while -1 and 9 both become 5.
            const int start =
                request.start_index() >= 0 && request.start_index() <= count ? request.start_index() : count;
            const int created = object.CreateChildObject(start, request.num_objects(), kUserEdit);
            // Fewer children than asked for still count as success; only none at all, or a
            // negative count, is a failure.
            if (created < 1) {
                response.set_result(Msg::RESULT_MEMORY_ERROR);
                return;
            }
            response.set_start_index(start);
            // Reads back the children actually created, not the number requested: start 2 with 3
            // created reads indexes 2, 3 and 4. The write lock is still held, so no other thread
            // has shifted these positions since the creation.
            for (int i = start; i < start + created; ++i) {
                if (Object* child = object.GetChildObject(i))
                    response.add_child_object_id(static_cast<std::int64_t>(child->GetID()));
            }
        });
}

void ObjectServiceImpl::CanCreateChildObject(const Msg::CanCreateChildRequest& request,
    Reply<Msg::CanCreateChildResponse> reply)
{
    Msg::CanCreateChildResponse response;
    ServeObject(mFinder, "CanCreateChildObject", Locks::READ_EDIT, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_can_create_child(object.CanCreateChildObject()); });
}

void ObjectServiceImpl::CanCreateType(const Msg::CanCreateTypeRequest& request,
    Reply<Msg::CanCreateTypeResponse> reply)
{
    Msg::CanCreateTypeResponse response;
    ServeObject(mFinder, "CanCreateType", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            response.set_can_create_type(object.CanCreateType(request.storage_type_name()));
        });
}

void ObjectServiceImpl::GetParameterDescriptor(const Msg::GetParameterDescriptorRequest& request,
    Reply<Msg::GetParameterDescriptorResponse> reply)
{
    Msg::GetParameterDescriptorResponse response;
    // This read also marks the descriptor published. An object without a parameter descriptor is
    // no error: the id is then 0 and the result is left alone.
    ServeObject(mFinder, "GetParameterDescriptor", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_value_descriptor_id(PublishParameterDescriptor(object)); });
}

void ObjectServiceImpl::GetValue(const Msg::GetValueRequest& request, Reply<Msg::GetValueResponse> reply)
{
    Msg::GetValueResponse response;
    // Unlike a digest, the reply gets its value field even when the object's value is null.
    ServeObject(mFinder, "GetValue", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { ToValueMessage(object.GetValue(), *response.mutable_value()); });
}

// Runs the change, through the restart holder when there is one and the object is marked. The
// return value tells only which way was taken, not whether a restart was requested or the change
// had an effect. On true the caller owes a RestartAfterReply once its reply is out.
bool ObjectServiceImpl::ChangeHoldingRestart(ServerObject& object, const std::function<void()>& change)
{
    if (mUpdateRestart == nullptr || !JoinedClientsOnly::IsMarked(object)) {
        change();
        return false;
    }
    // The change's own outcome shows in the object; the restart it may
    // have asked for waits for the reply.
    mUpdateRestart->RunTriggerHoldingRestart([&] {
        change();
        // Counts the change as accepted in every case. With HeldSystemRestart, false would mean a
        // failed trigger, and a restart requested meanwhile would be carried out at once, before
        // the client has its reply.
        return true;
    });
    return true;
}

void ObjectServiceImpl::SetValue(const Msg::SetValueRequest& request, Reply<Msg::SetValueResponse> reply)
{
    Msg::SetValueResponse response;
    // Declared outside the work because it is needed after ServeObject has returned. It stays
    // false when the object is missing, the client is refused or the change throws.
    bool held = false;
    ServeObject(mFinder, "SetValue", Locks::WRITE_EDIT, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            // Checked under the locks, since both the mark and the path in the error line are read
            // from the object.
            if (!AdmittedToChange(mJoined, "SetValue", object, reply.peer_key(), response))
                return;
            // A request without a value still reaches the object, with a default-constructed
            // ParameterValue.
            ParameterValue value;
            if (request.has_value())
                value.FromMessage(request.value());
            held = ChangeHoldingRestart(object, [&] { object.SetValue(value, kUserEdit); });
        });
    // ServeObject has released the locks and passed the reply to Send by now, so the restart
    // cannot overtake it. The pointer needs no test: `held` becomes true only when it is not null.
    if (held)
        mUpdateRestart->RestartAfterReply();
}

void ObjectServiceImpl::SetValueByRelativeSteps(const Msg::SetValueByRelativeStepsRequest& request,
    Reply<Msg::SetValueByRelativeStepsResponse> reply)
{
    Msg::SetValueByRelativeStepsResponse response;
    bool held = false;
    ServeObject(mFinder, "SetValueByRelativeSteps", Locks::WRITE_EDIT, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            if (!AdmittedToChange(mJoined, "SetValueByRelativeSteps", object, reply.peer_key(), response))
                return;
            // Takes the same held path as SetValue, because a step on a marked object can trigger
            // a restart just as a set value can.
            held = ChangeHoldingRestart(object, [&] {
                object.SetValueByRelativeSteps(request.step(), request.coarse_change(), kUserEdit);
            });
        });
    if (held)
        mUpdateRestart->RestartAfterReply();
}

void ObjectServiceImpl::SuggestValue(const Msg::SuggestValueRequest& request, Reply<Msg::SuggestValueResponse> reply)
{
    Msg::SuggestValueResponse response;
    // Needs only the tree's write lock, not the edit mutex that SetValue adds, and passes no
    // change type along.
    ServeObject(mFinder, "SuggestValue", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            ParameterValue value;
            if (request.has_value())
                value.FromMessage(request.value());
            object.SuggestValue(value);
        });
}

void ObjectServiceImpl::SetObjectInfo(const Msg::SetObjectInfoRequest& request,
    Reply<Msg::SetObjectInfoResponse> reply)
{
    Msg::SetObjectInfoResponse response;
    ServeObject(mFinder, "SetObjectInfo", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { object.SetObjectInfo(request.object_info()); });
}

// ----- Storage, defaults, pools, debug text and modulation. -----

void ObjectServiceImpl::WriteToFile(const Msg::WriteToFileRequest& request, Reply<Msg::WriteToFileResponse> reply)
{
    Msg::WriteToFileResponse response;
    ServeObject(mFinder, "WriteToFile", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context& context) {
            std::string path;
            // Starts as false so that a refused path and a failed write both end in
            // RESULT_FILE_IO_ERROR; only the error line tells them apart.
            bool written = false;
            if (ResolveClientPath("WriteToFile", request.file_path(), path)) {
                // The task sets `written` through a reference, and the flag is read right after
                // the call, so this counts on RunWhenDrained returning only once the task has run.
                context.GetSubrateTransactionFifo().RunWhenDrained(
                    [&] { written = object.WriteToFile(path, object.GetObjectInfo()); });
            }
            if (!written)
                response.set_result(Msg::RESULT_FILE_IO_ERROR);
        });
}

void ObjectServiceImpl::ReadFromFile(const Msg::ReadFromFileRequest& request, Reply<Msg::ReadFromFileResponse> reply)
{
    Msg::ReadFromFileResponse response;
    ServeObject(mFinder, "ReadFromFile", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            if (!AdmittedToChange(mJoined, "ReadFromFile", object, reply.peer_key(), response))
                return;
            std::string path;
            bool read = false;
            // For a refused path the object is not touched and the sub-rate side is not paused.
            if (ResolveClientPath("ReadFromFile", request.file_path(), path))
                object.PauseSubrateWhileRunningTask([&] { read = object.ReadFromFile(path, nullptr); });
            if (!read)
                response.set_result(Msg::RESULT_FILE_IO_ERROR);
        });
}

void ObjectServiceImpl::WriteToBuffer(const Msg::WriteToBufferRequest& request,
    Reply<Msg::WriteToBufferResponse> reply)
{
    Msg::WriteToBufferResponse response;
    ServeObject(mFinder, "WriteToBuffer", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context& context) {
            bool written = false;
            // The object writes straight into the reply's buffer, which avoids a second copy of
            // what may be large data.
            context.GetSubrateTransactionFifo().RunWhenDrained(
                [&] { written = object.WriteToBuffer(*response.mutable_buffer()); });
            if (!written) {
                // Drops whatever a failed write left behind, so the client never gets partial data
                // along with the error.
                response.clear_buffer();
                response.set_result(Msg::RESULT_MEMORY_ERROR);
            }
        });
}

void ObjectServiceImpl::ReadFromBuffer(const Msg::ReadFromBufferRequest& request,
    Reply<Msg::ReadFromBufferResponse> reply)
{
    Msg::ReadFromBufferResponse response;
    ServeObject(mFinder, "ReadFromBuffer", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            if (!AdmittedToChange(mJoined, "ReadFromBuffer", object, reply.peer_key(), response))
                return;
            bool read = false;
            // The undoable form goes in as an edit transaction and is called without a pause here.
            // The direct form replaces the object's state in place, so it runs while the sub-rate
            // side is paused.
            if (request.should_be_undoable())
                read = object.ReadFromBufferAsEditTransaction(request.buffer());
            else
                object.PauseSubrateWhileRunningTask([&] { read = object.ReadFromBuffer(request.buffer()); });
            if (!read)
                response.set_result(Msg::RESULT_MEMORY_ERROR);
        });
}

void ObjectServiceImpl::WriteToDatabase(const Msg::WriteToDatabaseRequest& request,
    Reply<Msg::WriteToDatabaseResponse> reply)
{
    Msg::WriteToDatabaseResponse response;
    ServeObject(mFinder, "WriteToDatabase", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context& context) {
            const int* types = object.GetDatabaseTypes();
            // The type list ends with 0, so a null list and one that starts with 0 both mean that
            // the object has no database type and cannot be stored there.
            if (types == nullptr || types[0] == 0) {
                response.set_result(Msg::RESULT_NO_OBJECT);
                return;
            }
            Uuid uuid;
            UuidFromBuffer(request.new_uuid(), uuid);
            std::int64_t row = 0;
            context.GetSubrateTransactionFifo().RunWhenDrained([&] {
                // A null UUID is passed as a null pointer, so the object can tell that no new UUID
                // was given.
                row = object.WriteToDatabase(request.database_row_id(), uuid.IsNull() ? nullptr : &uuid);
            });
            // Row id 0 stands for failure, which is also why `row` starts at 0. A valid id goes
            // back to the client, which may not have known it before the write.
            if (row == 0)
                response.set_result(Msg::RESULT_FILE_IO_ERROR);
            else
                response.set_database_row_id(row);
        });
}

void ObjectServiceImpl::CopyFromDatabase(const Msg::CopyFromDatabaseRequest& request,
    Reply<Msg::CopyFromDatabaseResponse> reply)
{
    Msg::CopyFromDatabaseResponse response;
    ServeObject(mFinder, "CopyFromDatabase", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            if (!AdmittedToChange(mJoined, "CopyFromDatabase", object, reply.peer_key(), response))
                return;
            if (!object.CopyFromDatabase(request.database_row_id(), kUserEdit)) {
                response.set_result(Msg::RESULT_FILE_IO_ERROR);
                return;
            }
            // The info is read after the copy, so the client sees the object's new state without a
            // second request. As in the digest, the text repair works on the reply's copy.
            if (const Msg::ObjectInfo* info = object.GetObjectInfo()) {
                response.mutable_object_info()->CopyFrom(*info);
                MakeMessageTextsValidUtf8(*response.mutable_object_info());
            }
        });
}

void ObjectServiceImpl::HasDefaultSettings(const Msg::HasDefaultSettingsRequest& request,
    Reply<Msg::HasDefaultSettingsResponse> reply)
{
    Msg::HasDefaultSettingsResponse response;
    ServeObject(mFinder, "HasDefaultSettings", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_has_default_settings(object.HasDefaultSettings()); });
}

void ObjectServiceImpl::WriteAsDefaults(const Msg::WriteAsDefaultsRequest& request,
    Reply<Msg::WriteAsDefaultsResponse> reply)
{
    Msg::WriteAsDefaultsResponse response;
    ServeObject(mFinder, "WriteAsDefaults", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context& context) {
            bool written = false;
            context.GetSubrateTransactionFifo().RunWhenDrained([&] { written = object.WriteAsDefaults(); });
            if (!written)
                response.set_result(Msg::RESULT_FILE_IO_ERROR);
        });
}

void ObjectServiceImpl::RecallDefaultSettings(const Msg::RecallDefaultSettingsRequest& request,
    Reply<Msg::RecallDefaultSettingsResponse> reply)
{
    Msg::RecallDefaultSettingsResponse response;
    ServeObject(mFinder, "RecallDefaultSettings", Locks::WRITE, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            if (!AdmittedToChange(mJoined, "RecallDefaultSettings", object, reply.peer_key(), response))
                return;
            // False is an answer and not an error: the result code stays as it was, and the client
            // learns from had_default_settings whether there was anything to recall.
            bool had = false;
            if (request.should_be_undoable())
                had = object.RecallDefaultSettingsAsEditTransaction();
            else
                object.PauseSubrateWhileRunningTask([&] { had = object.RecallDefaultSettings(); });
            response.set_had_default_settings(had);
        });
}

// Shared by the two pool requests, which differ only in pool name and message types. The pool is
// found by name and the object by its id there, loading it if needed; the client then gets the
// object's tree id. The write lock is held because ObjectPoolFinder asks for it.
template <class Response>
void ObjectServiceImpl::FindInPool(const char* method, const char* poolName, std::int64_t poolId,
    const Reply<Response>& reply)
{
    Response response;
    Serve(method, Locks::WRITE, reply, response, [&](Context&) {
        DynamicObjectPoolBase* pool = mPools != nullptr ? mPools->FindObjectPool(poolName) : nullptr;
        // Yields a reference that has to be released. A missing pool finder, pool or object all
        // come out as null here and give the same answer.
        PoolObject* pooled = pool != nullptr ? pool->FindObject(poolId, PoolObjectLoader::kLoadNow) : nullptr;
        if (pooled == nullptr) {
            response.set_result(Msg::RESULT_NO_OBJECT);
            return;
        }
        // Given back also when the object's id cannot be read; the client
        // addresses the object by its id from here on, and keeping it is the
        // pool's business.
        struct Held {
            PoolObject* object;
            // Runs when the lambda ends, after the id has been copied into the response and while
            // the tree lock is still held.
            ~Held() { object->Release(); }
        } held{pooled};
        // The id sent to clients belongs to Object, not to PoolObject, so an entry that is no
        // Object has nothing to send.
        auto* object = dynamic_cast<Object*>(pooled);
        // A returned object can still be unloaded even though an immediate load was requested, so
        // its status is checked before its id is given out.
        if (object == nullptr || pooled->GetLoadStatus() != PoolObject::LOADED) {
            response.set_result(Msg::RESULT_NO_OBJECT);
            return;
        }
        response.set_object_id(static_cast<std::int64_t>(object->GetID()));
    });
}

void ObjectServiceImpl::GetProgramFromPool(const Msg::GetProgramFromPoolRequest& request,
    Reply<Msg::GetProgramFromPoolResponse> reply)
{
    FindInPool("GetProgramFromPool", ObjectPoolNames::kPrograms, request.pool_id(), reply);
}

void ObjectServiceImpl::GetPerformanceFromPool(const Msg::GetPerformanceFromPoolRequest& request,
    Reply<Msg::GetPerformanceFromPoolResponse> reply)
{
    FindInPool("GetPerformanceFromPool", ObjectPoolNames::kPerformances, request.pool_id(), reply);
}

void ObjectServiceImpl::DebugString(const Msg::DebugStringRequest& request, Reply<Msg::DebugStringResponse> reply)
{
    Msg::DebugStringResponse response;
    ServeObject(mFinder, "DebugString", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) { response.set_debug_string(MakeValidUtf8(object.DebugString())); });
}

void ObjectServiceImpl::CollectModulationTargets(const Msg::CollectModulationTargetsRequest& request,
    Reply<Msg::CollectModulationTargetsResponse> reply)
{
    Msg::CollectModulationTargetsResponse response;
    ServeObject(mFinder, "CollectModulationTargets", Locks::READ, request.object_path(), reply, response,
        [&](ServerObject& object, Context&) {
            // Each reference is given back when the list goes, under the lock.
            std::vector<ObjectReference> targets;
            // The list is local to the work, so the targets stay referenced while their digests
            // are filled.
            object.CollectModulationTargets(targets);
            for (const ObjectReference& target : targets) {
                // Empty references are skipped, so the reply can hold fewer digests than targets
                // were collected.
                if (target)
                    FillDigest(*target, *response.add_digest());
            }
        });
}

void ObjectServiceImpl::GetModulatedValuesAndSources(const Msg::GetModulatedValuesAndSourcesRequest& request,
    Reply<Msg::GetModulatedValuesAndSourcesResponse> reply)
{
    Msg::GetModulatedValuesAndSourcesResponse response;
    // Starts without locks so that a request arriving during shutdown, or while the engine is not
    // available, is turned away without first waiting for the tree lock.
    Serve("GetModulatedValuesAndSources", Locks::NONE, reply, response, [&](Context& context) {
        const Engine* engine = context.GetComponent<Engine>();
        // A context without an Engine component does not count as unavailable; only an engine that
        // says so does.
        if (context.IsShuttingDown() || (engine != nullptr && !engine->IsAvailableForClients())) {
            response.set_result(Msg::RESULT_NO_OBJECT);
            return;
        }
        // Held until the work ends, so the objects resolved by Prepare stay in the tree through
        // the read and the filling. `reading` is declared later and is therefore destroyed first,
        // still under the lock.
        MethodLocks held(context, Locks::READ);
        std::unique_ptr<ModulatedValueSource::Reading> reading =
            mModulation != nullptr ? mModulation->Prepare(request) : nullptr;
        // No source, or nothing sounding, is a normal answer with empty lists, unlike the
        // RESULT_NO_OBJECT given above for an unavailable engine.
        if (reading == nullptr)
            return;
        ModulatedValueSource::Reading* prepared = reading.get();
        // The task captures only a bare pointer, as the unique_ptr stays with the worker. Waiting
        // is essential: it keeps the reading alive while the other side writes into it, and
        // ensures the values are there before they are used.
        context.GetSubrateTransactionFifo().ExecuteAndWait([prepared] { prepared->ReadValues(); });
        // Building the message can allocate, so it is left to the worker, after the sub-rate side
        // has finished its part.
        reading->FillResponse(response);
    });
}

} // namespace Quorvane
