/*
 * Mirrors one object of the instrument in the client. A digest fills the cached state and
 * registers the proxy with the client; server messages then arrive in HandleServerMessage, which
 * updates the caches and notifies listeners. Edits and queries go out as ObjectService requests,
 * and many edits show locally when the matching message comes back. Children are kept as ids and
 * become proxies on first use. The child-list lock is taken before an object mutex, and the path
 * mutex inside it. Releasing the last reference takes the proxy out of the client's directory and
 * leaves the deletion to the client.
 */
#include "API/Client/RemoteObject.h"

#include <algorithm>
#include <cstring>
#include <shared_mutex>
#include <stdexcept>

#include "API/Client/Client.h"
#include "API/Client/ParameterDescriptorStorage.h"
#include "API/Client/RemoteParameterDescriptor.h"
#include "API/Client/RemoteUndoManager.h"
#include "API/Client/StubCall.h"
#include "API/Message/ObjectMessages.stub.h"
#include "API/Message/ServerMessages.pb.h"
#include "Storage/CodedStream.h"

namespace Quorvane {

namespace {

using Stub = ZarnProtocolMessage::ObjectService_Stub;
using ZarnProtocolMessage::ServerPublishMessage;

// The locks that all proxies of the process share.
std::recursive_mutex& ChildListLock()
{
    // A function-local static is made at first use in a thread-safe way, whatever the order of
    // static initialization. It is recursive because GetChildObject keeps it while the client
    // makes a proxy, which may lead the same thread back to a child list.
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& ValueLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::shared_mutex& ValueTextLock()
{
    // A shared mutex, so that several threads can read kept texts in GetValueAsText at once;
    // whoever changes a text or its stale flag takes it exclusively.
    static std::shared_mutex lock;
    return lock;
}

std::mutex& ReferenceCountLock()
{
    // Guards mReferenceCount and mDead together, so that the drop to zero and the mark as dead are
    // one step for other threads.
    static std::mutex lock;
    return lock;
}

// The Object base's listener machinery of every proxy: the object-tree
// mutex, the notification depth it guards and the lists that wait to be
// compacted.
std::mutex& ObjectTreeMutex()
{
    static std::mutex lock;
    return lock;
}

int gNotificationDepth = 0;

std::set<Object*>& CleanupSet()
{
    static std::set<Object*> set;
    return set;
}

// Changes sent by the client: a user edit, or anything else.
ZarnProtocolMessage::ObjectChangeType WireChangeType(Object::ChangeType changeType)
{
    return changeType == Object::EDIT ? ZarnProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION
                                      : ZarnProtocolMessage::OBJECT_CHANGED_INTERNALLY;
}

Uuid UuidOf(const std::string& bytes)
{
    return Uuid::FromBuffer(bytes);
}

} // namespace

// Takes the place of a missing value descriptor, so that GetParameterDescriptor doesn't return
// null and GetValueAsText has a converter. One instance serves the whole process.
ParameterDescriptor& RemoteObject::GetDefaultDescriptor()
{
    static ParameterDescriptorStorage descriptor;
    return descriptor;
}

// ----- Construction and digests. -----

RemoteObject::RemoteObject(Client& client, std::int64_t objectId) : mClient(&client)
{
    ZarnProtocolMessage::ObjectPath path;
    path.set_id(objectId);
    // A failed fetch doesn't throw: the proxy then exists with id 0 and IsValid() is false, so
    // whoever makes one has to check it.
    FetchDigest(path, /*fresh=*/true);
}

RemoteObject::RemoteObject(Client& client, const std::string& path) : mClient(&client)
{
    ZarnProtocolMessage::ObjectPath objectPath;
    objectPath.set_path(path);
    FetchDigest(objectPath, /*fresh=*/true);
}

RemoteObject::RemoteObject(Client& client, const ZarnProtocolMessage::GetDigestResponse& digest) : mClient(&client)
{
    ApplyDigest(digest, /*fresh=*/true);
}

// Cuts the incoming calls first (server messages, then descriptor changes), then the links to
// children and parent, and tells the remaining listeners last, while all members still exist.
RemoteObject::~RemoteObject()
{
    // A proxy whose digest turned invalid after it registered (id 0 now)
    // is still registered under the earlier id.
    if (const std::int64_t registered = mRegisteredId.exchange(0, std::memory_order_acq_rel); registered != 0)
        mClient->RemoveProxyListener(registered, this);
    if (mValueDescriptor)
        mValueDescriptor->RemoveListener(this);
    for (const auto& replaced : mReplacedDescriptors)
        replaced->RemoveListener(this);

    // The entries are moved out under the lock and destroyed after it. Dropping a child's last
    // reference can lead into its Release, which takes the client's directory mutex.
    std::vector<ChildEntry> children;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildListLock());
        // A child may outlive this object through other references, so its raw back pointer has to
        // be cleared.
        for (ChildEntry& entry : mChildren)
            if (entry.proxy)
                static_cast<RemoteObject*>(entry.proxy.Get())->SetParentPointer(nullptr);
        children.swap(mChildren);
    }
    children.clear();

    if (RemoteObject* parent = mParent.load(std::memory_order_acquire)) {
        // The position is looked up under the lock, but the removal runs after it, because
        // RemoveChildren also calls handlers and listeners. The match is by proxy pointer, as this
        // object's id may already be 0.
        int index = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(ChildListLock());
            for (std::size_t i = 0; i < parent->mChildren.size(); ++i)
                if (parent->mChildren[i].proxy.Get() == this)
                    index = static_cast<int>(i);
        }
        if (index >= 0)
            parent->RemoveChildren(index, 1, false);
    }
    // Let go after the parent's list has been used, since this reference may be what keeps the
    // parent alive.
    mParentHolder.Reset();

    NotifyObjectDeleted();
    RemoveAllListeners();
}

// Requests name the object by id, so a new name or path doesn't affect them. After Invalidate the
// id is 0, which FetchDigest refuses without asking the instrument.
ZarnProtocolMessage::ObjectPath RemoteObject::OwnPath()
{
    ZarnProtocolMessage::ObjectPath path;
    path.set_id(mObjectId.load(std::memory_order_acquire));
    return path;
}

void RemoteObject::FetchDigest(const ZarnProtocolMessage::ObjectPath& path, bool fresh)
{
    // Three kinds of empty address are refused without a request: id 0, an empty path text, and a
    // message in which neither is set.
    if ((path.has_id() && path.id() == 0) || (path.has_path() && path.path().empty())
        || path.object_path_type_case() == ZarnProtocolMessage::ObjectPath::OBJECT_PATH_TYPE_NOT_SET) {
        Invalidate();
        return;
    }
    // Held in a local so that the stubs live until the request has ended, even if the client
    // replaces its set meanwhile. The other requests of this class do the same.
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::GetDigestRequest request;
    *request.mutable_object_path() = path;
    ZarnProtocolMessage::GetDigestResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::GetDigest, request, response,
                    mClient->GetRequestTimeout())) {
        Invalidate();
        return;
    }
    ApplyDigest(response, fresh);
}

// Resets the id, the two flags and the storage version; children, names, value and descriptor stay
// as they were. The registration stays too: mRegisteredId remembers the earlier id until the
// deletion message, Release or the destructor removes it.
void RemoteObject::Invalidate()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    mObjectId.store(0, std::memory_order_release);
    mValueEditable = false;
    mIsStorable = false;
    mStorageVersion = 0;
}

// Makes the message on first need, so a proxy without object info carries none. The caller holds
// mObjectMutex, except while a new proxy is still unknown to other threads.
ZarnProtocolMessage::ObjectInfo& RemoteObject::EnsureObjectInfo()
{
    if (!mObjectInfo)
        mObjectInfo = std::make_unique<ZarnProtocolMessage::ObjectInfo>();
    return *mObjectInfo;
}

namespace {

// The lock of `mutex`, unless the proxy is still being made: until it joins
// its descriptor's listeners and the client's registry, no other thread
// sees it.
template <class Mutex>
std::unique_lock<Mutex> LockUnlessFresh(Mutex& mutex, bool fresh)
{
    // With defer_lock the result owns nothing and unlocks nothing when it goes, so callers can
    // write the same code for both cases.
    return fresh ? std::unique_lock<Mutex>(mutex, std::defer_lock) : std::unique_lock<Mutex>(mutex);
}

} // namespace

void RemoteObject::ApplyDigest(const ZarnProtocolMessage::GetDigestResponse& digest, bool fresh)
{
    const std::int64_t id = digest.object_id();
    if (id == 0) {
        Invalidate();
        return;
    }

    // The children first (the child-list lock is taken before an object
    // mutex), all unresolved.
    std::vector<ChildEntry> released;
    {
        const auto lock = LockUnlessFresh(ChildListLock(), fresh);
        for (ChildEntry& entry : mChildren)
            if (entry.proxy)
                static_cast<RemoteObject*>(entry.proxy.Get())->SetParentPointer(nullptr);
        // The old entries are swapped out and the list is rebuilt from ids alone: child ids 5 and
        // 8 give two entries with empty proxies, which GetChildObject fills on first use. The old
        // entries are destroyed after the lock, for the same reason as in the destructor.
        released.swap(mChildren);
        mChildren.reserve(static_cast<std::size_t>(digest.child_id_size()));
        for (const std::int64_t childId : digest.child_id())
            mChildren.push_back(ChildEntry{ObjectReference(), childId});
    }
    released.clear();

    // The descriptor and the undo manager may be requests of their own:
    // asked before the object mutex is taken.
    std::shared_ptr<RemoteParameterDescriptor> descriptor;
    ParameterValue value;
    if (digest.has_value()) {
        // The descriptor turns the wire form of a value into the client's form. If it can't be
        // had, or its own digest isn't loaded, the value can't be read and the whole proxy becomes
        // invalid.
        descriptor = mClient->GetParameterDescriptor(digest.value_descriptor_id());
        if (!descriptor || !descriptor->IsDigestLoaded()) {
            Invalidate();
            return;
        }
        ParameterValue wire;
        wire.FromMessage(digest.value());
        value = descriptor->ToClientValue(wire);
    }
    std::shared_ptr<RemoteUndoManager> undoManager;
    if (digest.undo_manager_id() != 0)
        undoManager = RemoteUndoManager::Get(*mClient, digest.undo_manager_id());

    {
        const auto lock = LockUnlessFresh(mObjectMutex, fresh);
        mObjectId.store(id, std::memory_order_release);
        {
            // The path fields have a mutex of their own because the client's directory rewrites
            // paths while it holds its own mutex. Where both are needed it is taken inside the
            // object mutex, and this order has to be kept.
            const auto pathLock = LockUnlessFresh(mPathMutex, fresh);
            mParentIds.assign(digest.parent_id().begin(), digest.parent_id().end());
        }
        // A digest without a value leaves `descriptor` null, so a proxy that had one loses it here
        // and HasValue() turns false. The replaced descriptor isn't released but kept until the
        // proxy goes: HandleValueChanged reads mCurrentValueDescriptor without the object mutex
        // and may still be using it.
        if (descriptor != mValueDescriptor) {
            if (mValueDescriptor) {
                mValueDescriptor->RemoveListener(this);
                mReplacedDescriptors.push_back(mValueDescriptor);
            }
            mValueDescriptor = descriptor;
            mCurrentValueDescriptor.store(mValueDescriptor.get(), std::memory_order_release);
        }
        // (A new proxy joins its descriptor's listeners last, below.)
        if (mValueDescriptor && !fresh)
            mValueDescriptor->AddListener(this);
        // A digest that names no undo manager, or one that couldn't be got, leaves the former one
        // in place.
        if (undoManager)
            mUndoManager = undoManager;
        mValueEditable = digest.value_editable();
        mIsStorable = digest.is_storable();
        // The getters hand out char pointers from these holders after their lock is gone, so the
        // time for which Keep retains an earlier text decides how long such a pointer stays good.
        mStorageTypeNames.Keep(digest.storage_type_name());
        mChildStorageTypeNames.Keep(digest.child_storage_type_name());
        mStorageVersion = digest.storage_version();
        mDatabaseTypes.clear();
        // GetDatabaseTypes returns this list as a bare pointer, so it needs an end mark: types 3
        // and 7 are stored as 3, 7, 0. An empty list is left without one, and the getter then
        // supplies a static {0}.
        if (digest.database_type_size() > 0) {
            mDatabaseTypes.reserve(static_cast<std::size_t>(digest.database_type_size()) + 1);
            mDatabaseTypes.assign(digest.database_type().begin(), digest.database_type().end());
            mDatabaseTypes.push_back(0);
        }
        // Tells an object without database types from one that never had a digest:
        // GetDatabaseTypes gives a list of just the end mark for the first and null for the
        // second.
        mDigestApplied = true;
        mDatabaseRowId = digest.database_row_id();
        mCopiedFromRowId = digest.copied_from_database_row_id();
        mCopiedFromUuid = UuidOf(digest.copied_from_database_uuid());
        // A digest without object info leaves the earlier info standing, unlike a
        // kObjectInfoChanged message without info, which clears it.
        if (&digest != &ZarnProtocolMessage::GetDigestResponse::default_instance() && digest.has_object_info())
            EnsureObjectInfo() = digest.object_info();
        const std::string& name = digest.name();
        // Going through c_str() cuts the name at its first zero byte, so the stored text is the
        // one that a reader of the char pointer sees.
        mNames.Keep(std::string(name.c_str()));
        const auto pathLock = LockUnlessFresh(mPathMutex, fresh);
        mFullPath = digest.full_path();
    }
    // An empty text isn't stored. The stale flag then keeps its state and decides in
    // GetValueAsText whether the text is worked out from the descriptor.
    if (descriptor && !digest.value_as_text().empty()) {
        const auto lock = LockUnlessFresh(ValueTextLock(), fresh);
        mValueText = digest.value_as_text();
        mValueTextStale = false;
    }
    {
        const auto lock = LockUnlessFresh(ValueLock(), fresh);
        mConfirmedValue = value;
    }
    SetEnabled(digest.enabled());
    // From here on another thread can reach a new proxy through its descriptor, so this has to
    // follow all the writes above that were made without locks.
    if (fresh && mValueDescriptor)
        mValueDescriptor->AddListener(this);
    // Registered under the digest's id only: a later digest of another id
    // (a refresh) moves the registration.
    const std::int64_t registered = mRegisteredId.exchange(id, std::memory_order_acq_rel);
    if (registered != 0 && registered != id)
        mClient->RemoveProxyListener(registered, this);
    // The last step, because server messages can arrive from now on and rely on the descriptor,
    // the children and the value being in place.
    mClient->AddServerMessageListener(id, this);
}

// Removes the children through RemoveChildren first, so listeners hear that they go, and then
// applies a new digest with all locks on. The new child ids enter without a child-added
// notification; a caller that wants listeners to look again sends its own, as HandleChildChanged
// does.
void RemoteObject::Refresh()
{
    int count = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildListLock());
        count = static_cast<int>(mChildren.size());
    }
    RemoveChildren(0, count, false);
    FetchDigest(OwnPath(), /*fresh=*/false);
}

// ----- State for the client. -----

bool RemoteObject::IsValid()
{
    return mObjectId.load(std::memory_order_acquire) != 0 && mClient != nullptr;
}

// True once Release has dropped the last reference. The object still exists until the client
// deletes it, so a holder of a raw pointer must ask this before it takes a new reference.
bool RemoteObject::IsDead()
{
    std::lock_guard<std::mutex> lock(ReferenceCountLock());
    return mDead;
}

std::vector<std::int64_t> RemoteObject::GetParentIds()
{
    std::lock_guard<std::mutex> lock(mPathMutex);
    return mParentIds;
}

void RemoteObject::SetFullPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mPathMutex);
    mFullPath = path;
}

// Replaces the cached value without a request or a notification. The pending value and
// mValueConfirmed stay as they are, so a SetValue under way is still waiting for its confirmation
// afterwards.
void RemoteObject::SetCachedValue(const ParameterValue& value)
{
    std::lock_guard<std::recursive_mutex> lock(ValueLock());
    mConfirmedValue = value;
}

// Returned by value, so that the caller can go on converting values after the lock is gone, even
// if the descriptor is replaced meanwhile.
std::shared_ptr<RemoteParameterDescriptor> RemoteObject::GetValueDescriptor()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mValueDescriptor;
}

// The pointer owns nothing. A parent clears it in its children when they leave its list and when
// it is destroyed itself.
void RemoteObject::SetParentPointer(RemoteObject* parent)
{
    mParent.store(parent, std::memory_order_release);
}

// ----- Storage. -----

const char* RemoteObject::GetStorageTypeName()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mStorageTypeNames.Get();
}

int RemoteObject::GetStorageVersion()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mStorageVersion;
}

// The result isn't null: an empty message is made if there was none. It points at the live cache,
// which a later message or digest overwrites, so copy what has to last.
ZarnProtocolMessage::ObjectInfo* RemoteObject::GetObjectInfo()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return &EnsureObjectInfo();
}

// Sends the info without writing it to mObjectInfo; the cached copy changes when a
// kObjectInfoChanged message or a new digest brings it. The call waits for the answer but doesn't
// report a failure.
void RemoteObject::SetObjectInfo(const ZarnProtocolMessage::ObjectInfo& info)
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::SetObjectInfoRequest request;
    *request.mutable_object_path() = OwnPath();
    *request.mutable_object_info() = info;
    ZarnProtocolMessage::SetObjectInfoResponse response;
    CallStub(stubs ? stubs->object.get() : nullptr, &Stub::SetObjectInfo, request, response,
             mClient->GetRequestTimeout());
}

bool RemoteObject::IsStorable()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mIsStorable;
}

namespace {

// Serves both the plain read and the edit transaction, which differ in `undoable` alone. Nothing
// cached is changed here; the proxy's state follows through server messages.
bool ReadBuffer(Client& client, const ZarnProtocolMessage::ObjectPath& path, const std::string& buffer,
                bool undoable)
{
    const std::shared_ptr<Client::Stubs> stubs = client.GetStubs();
    ZarnProtocolMessage::ReadFromBufferRequest request;
    *request.mutable_object_path() = path;
    request.set_buffer(buffer);
    request.set_should_be_undoable(undoable);
    ZarnProtocolMessage::ReadFromBufferResponse response;
    return CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::ReadFromBuffer, request, response,
                      client.GetRequestTimeout());
}

bool RecallDefaults(Client& client, const ZarnProtocolMessage::ObjectPath& path, bool undoable)
{
    const std::shared_ptr<Client::Stubs> stubs = client.GetStubs();
    ZarnProtocolMessage::RecallDefaultSettingsRequest request;
    *request.mutable_object_path() = path;
    request.set_should_be_undoable(undoable);
    ZarnProtocolMessage::RecallDefaultSettingsResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::RecallDefaultSettings, request, response,
                    client.GetRequestTimeout()))
        return false;
    // False therefore has two meanings for the caller: the request failed, or the object had no
    // default settings to recall.
    return response.had_default_settings();
}

} // namespace

bool RemoteObject::ReadFromBuffer(const std::string& buffer)
{
    return ReadBuffer(*mClient, OwnPath(), buffer, false);
}

bool RemoteObject::WriteToBuffer(std::string& buffer)
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::WriteToBufferRequest request;
    *request.mutable_object_path() = OwnPath();
    ZarnProtocolMessage::WriteToBufferResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::WriteToBuffer, request, response,
                    mClient->GetRequestTimeout()))
        return false;
    buffer = response.buffer();
    return true;
}

// Writes a four-byte little-endian length and then the bytes, the form that ReadFromStream reads
// back: a buffer of 300 bytes starts with 2C 01 00 00. When the request fails, nothing is written,
// not even a length.
void RemoteObject::WriteToStream(CodedStreamOutput& stream)
{
    std::string buffer;
    if (!WriteToBuffer(buffer))
        return;
    stream.WriteLittleEndian32(static_cast<std::uint32_t>(buffer.size()));
    stream.WriteRaw(buffer);
}

bool RemoteObject::ReadFromStream(CodedStreamInput& stream)
{
    std::uint32_t length = 0;
    std::string_view bytes;
    // A failure of either read returns before anything is sent. `bytes` is just a view, so it is
    // copied into a string of its own for the request below.
    if (!stream.ReadLittleEndian32(length) || !stream.ReadRaw(length, bytes))
        return false;
    return ReadFromBuffer(std::string(bytes));
}

std::string RemoteObject::DebugString()
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::DebugStringRequest request;
    *request.mutable_object_path() = OwnPath();
    ZarnProtocolMessage::DebugStringResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::DebugString, request, response,
                    mClient->GetRequestTimeout()))
        return std::string();
    return response.debug_string();
}

bool RemoteObject::HasDefaultSettings()
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::HasDefaultSettingsRequest request;
    *request.mutable_object_path() = OwnPath();
    ZarnProtocolMessage::HasDefaultSettingsResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::HasDefaultSettings, request, response,
                    mClient->GetRequestTimeout()))
        return false;
    return response.has_default_settings();
}

bool RemoteObject::WriteAsDefaults()
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::WriteAsDefaultsRequest request;
    *request.mutable_object_path() = OwnPath();
    ZarnProtocolMessage::WriteAsDefaultsResponse response;
    return CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::WriteAsDefaults, request, response,
                      mClient->GetRequestTimeout());
}

bool RemoteObject::RecallDefaultSettings()
{
    return RecallDefaults(*mClient, OwnPath(), false);
}

// ----- Identity, names and paths. -----

bool RemoteObject::HasParent()
{
    // True for a valid proxy whether or not a parent is known, so callers still have to test what
    // GetParent returns.
    return IsValid();
}

std::uint64_t RemoteObject::GetID()
{
    return static_cast<std::uint64_t>(mObjectId.load(std::memory_order_acquire));
}

// Changes the cached name and sends nothing. A null pointer is kept as an empty text.
void RemoteObject::SetName(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    mNames.Keep(name != nullptr ? name : "");
}

const char* RemoteObject::GetName()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mNames.Get();
}

std::string RemoteObject::GetFullPath()
{
    std::lock_guard<std::mutex> lock(mPathMutex);
    return mFullPath;
}

// Makes a readable text from the part of the path below the ancestor. With no ancestor,
// "|A|0|Object|B" becomes "A: 1: B"; with an ancestor at "|A" it becomes "1: B".
std::string RemoteObject::GetDisplayPath(Object* ancestor)
{
    const std::string own = GetFullPath();
    const std::string base = ancestor != nullptr ? ancestor->GetFullPath() : std::string();
    // Lengths are compared, not contents, so the ancestor has to lie on this object's path for the
    // cut to make sense. Equal lengths, as for the object itself, give an empty text.
    if (base.size() >= own.size())
        return std::string();
    std::string rest = own.substr(base.size());
    if (!rest.empty() && rest.front() == '|')
        rest.erase(0, 1);
    std::string text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = rest.find('|', start);
        const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Parts with one of these two names are left out together with their separator.
        if (part != "Object" && part != "Filter Matrix") {
            // all_of is true for an empty range, so an empty part has to be ruled out first to not
            // pass for a number.
            const bool digits =
                !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits) {
                // Numbers count from 0 in the path and from 1 in the text. stoll throws when the
                // digits don't fit into 64 bits; such a part is then shown unchanged.
                try {
                    text += std::to_string(std::stoll(part) + 1);
                } catch (const std::exception&) {
                    text += part;
                }
            } else {
                text += part;
            }
            text += ": ";
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Takes off the ": " behind the last part. If all parts were left out, the text is empty and
    // there is nothing to cut.
    if (text.size() >= 2)
        text.erase(text.size() - 2);
    return text;
}

// Returns the known parent, or else asks the client for the first of the digest's parent ids. A
// parent found that way is held through mParentHolder, because the raw pointer alone wouldn't keep
// it alive. Once that parent resolves this object as its child, GetChildObject drops the hold, as
// the two would otherwise keep each other alive.
Object* RemoteObject::GetParent()
{
    if (RemoteObject* parent = mParent.load(std::memory_order_acquire))
        return parent;
    std::int64_t parentId = 0;
    {
        std::lock_guard<std::mutex> lock(mPathMutex);
        if (mParentIds.empty())
            return nullptr;
        parentId = mParentIds.front();
    }
    // Asked with no lock held: the directory takes its own mutex and then
    // the path mutexes of the proxies it rewrites.
    ObjectReference parent = mClient->GetObject(parentId);
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    // Tested again because the parent may have been set while no lock was held. In that case the
    // reference just fetched isn't needed; `parent` was declared before the lock, so it is
    // released after the unlock.
    if (mParent.load(std::memory_order_acquire) == nullptr && parent) {
        mParent.store(static_cast<RemoteObject*>(parent.Get()), std::memory_order_release);
        mParentHolder = std::move(parent);
    }
    return mParent.load(std::memory_order_acquire);
}

// ----- Sound-database records. -----

const int* RemoteObject::GetDatabaseTypes()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    static const int kNoDatabaseTypes[] = {0};
    // The pointer leads into the cached vector, which the next ApplyDigest clears and fills again.
    if (!mDatabaseTypes.empty())
        return mDatabaseTypes.data();
    return mDigestApplied ? kNoDatabaseTypes : nullptr;
}

Uuid RemoteObject::GetDatabaseUuid()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mObjectInfo ? UuidOf(mObjectInfo->uuid()) : UuidOf(std::string());
}

std::int64_t RemoteObject::GetDatabaseRowId()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mDatabaseRowId;
}

Uuid RemoteObject::GetCopiedFromDatabaseUuid()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mCopiedFromUuid;
}

std::int64_t RemoteObject::GetCopiedFromDatabaseRowId()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mCopiedFromRowId;
}

// Returns the row id from the answer, and 0 when the request failed. A null `uuid` leaves the
// field unset in the request. The cached row id isn't changed here; a kObjectDatabaseIdChanged
// message or a digest does that.
std::int64_t RemoteObject::WriteToDatabase(std::int64_t rowId, const Uuid* uuid)
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::WriteToDatabaseRequest request;
    *request.mutable_object_path() = OwnPath();
    request.set_database_row_id(rowId);
    if (uuid != nullptr)
        request.set_new_uuid(uuid->ToBuffer());
    ZarnProtocolMessage::WriteToDatabaseResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::WriteToDatabase, request, response,
                    mClient->GetRequestTimeout()))
        return 0;
    return response.database_row_id();
}

bool RemoteObject::CopyFromDatabase(std::int64_t rowId, ChangeType changeType)
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::CopyFromDatabaseRequest request;
    *request.mutable_object_path() = OwnPath();
    request.set_database_row_id(rowId);
    request.set_change_type(WireChangeType(changeType));
    ZarnProtocolMessage::CopyFromDatabaseResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::CopyFromDatabase, request, response,
                    mClient->GetRequestTimeout()))
        return false;
    // Locked after the answer has come, so the object mutex isn't held during the wait. Only the
    // object info is taken from the answer; other state follows through server messages.
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    EnsureObjectInfo() = response.object_info();
    return true;
}

// The value of an object selector is the id of the object it has chosen, so the client is asked
// for the proxy of that id; a value that isn't an integer asks for id 0. An object of another
// kind, or without a descriptor, refers to itself.
ObjectReference RemoteObject::GetReferencedObject()
{
    const std::shared_ptr<RemoteParameterDescriptor> descriptor = GetValueDescriptor();
    if (descriptor && descriptor->GetType() == ParameterDescriptor::OBJECT_SELECTOR) {
        const ParameterValue value = GetValue();
        const std::int64_t id = value.GetType() == ParameterValue::INT || value.GetType() == ParameterValue::INT64
            ? value.GetAsInt64()
            : 0;
        return mClient->GetObject(id);
    }
    return ObjectReference(this);
}

// ----- Children. -----

int RemoteObject::GetNumChildren()
{
    std::lock_guard<std::recursive_mutex> lock(ChildListLock());
    return static_cast<int>(mChildren.size());
}

// Makes the child's proxy on first use and keeps it in the entry, so later calls return the same
// pointer without a lookup. The entry's reference keeps the returned raw pointer alive as long as
// the child stays in the list. Null means an index out of range, a child id that names this object
// or an ancestor, or no proxy from the client.
Object* RemoteObject::GetChildObject(int index)
{
    std::lock_guard<std::recursive_mutex> lock(ChildListLock());
    if (index < 0 || index >= static_cast<int>(mChildren.size()))
        return nullptr;
    ChildEntry& entry = mChildren[static_cast<std::size_t>(index)];
    if (!entry.proxy) {
        // An entry naming this object or an ancestor (only a faulty peer
        // sends one) stays empty: holding it would keep both alive for ever.
        if (IsSelfOrAncestor(entry.id))
            return nullptr;
        ObjectReference child = mClient->GetObject(entry.id);
        // The list may have changed while the proxy was made (the lock is
        // recursive and the same thread may have been back here).
        if (index >= static_cast<int>(mChildren.size()))
            return nullptr;
        // Looked up anew, because `entry` refers into the vector's storage, which a change of the
        // list may have moved.
        ChildEntry& current = mChildren[static_cast<std::size_t>(index)];
        if (!current.proxy && child) {
            auto* proxy = static_cast<RemoteObject*>(child.Get());
            proxy->SetParentPointer(this);
            // The parent now holds the child: a child's own hold on this
            // parent would keep both alive for ever.
            std::lock_guard<std::recursive_mutex> childLock(proxy->mObjectMutex);
            if (proxy->mParentHolder.Get() == this)
                proxy->mParentHolder.Reset();
            current.proxy = std::move(child);
        }
        return current.proxy.Get();
    }
    return entry.proxy.Get();
}

// Keeps the list from changing during the whole search in the base class, not just within single
// steps. The lock is recursive, so nested calls on this thread can take it again. The three
// methods below do the same.
Object* RemoteObject::FindChildByName(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(ChildListLock());
    return Object::FindChildByName(name);
}

Object* RemoteObject::FindObjectByPath(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(ChildListLock());
    return Object::FindObjectByPath(path);
}

int RemoteObject::GetChildIndex(const Object* child)
{
    std::lock_guard<std::recursive_mutex> lock(ChildListLock());
    return Object::GetChildIndex(child);
}

int RemoteObject::GetChildIndexByName(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(ChildListLock());
    return Object::GetChildIndexByName(name);
}

// Asked of the instrument at every call and not cached. A failed request reads as false, so a lost
// connection looks like a plain no; CanCreateChildObject and CanCreateType behave in the same way.
bool RemoteObject::HasDynamicChildren()
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::HasDynamicChildrenRequest request;
    *request.mutable_object_path() = OwnPath();
    ZarnProtocolMessage::HasDynamicChildrenResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::HasDynamicChildren, request, response,
                    mClient->GetRequestTimeout()))
        return false;
    return response.has_dynamic_children();
}

bool RemoteObject::CanCreateChildObject()
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::CanCreateChildRequest request;
    *request.mutable_object_path() = OwnPath();
    ZarnProtocolMessage::CanCreateChildResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::CanCreateChildObject, request, response,
                    mClient->GetRequestTimeout()))
        return false;
    return response.can_create_child();
}

const char* RemoteObject::GetChildStorageTypeName()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mChildStorageTypeNames.Get();
}

bool RemoteObject::CanCreateType(const std::string& type)
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::CanCreateTypeRequest request;
    *request.mutable_object_path() = OwnPath();
    request.set_storage_type_name(type);
    ZarnProtocolMessage::CanCreateTypeResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::CanCreateType, request, response,
                    mClient->GetRequestTimeout()))
        return false;
    return response.can_create_type();
}

int RemoteObject::CreateChildObject(int index, int count, ChangeType changeType)
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::CreateChildRequest request;
    *request.mutable_object_path() = OwnPath();
    // Not the mapping of WireChangeType: here everything but DIRECT counts as a user action, there
    // EDIT alone does.
    request.set_change_type(changeType == DIRECT ? ZarnProtocolMessage::OBJECT_CHANGED_INTERNALLY
                                                 : ZarnProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION);
    request.set_start_index(index);
    request.set_num_objects(count);
    ZarnProtocolMessage::CreateChildResponse response;
    if (!CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::CreateChildObject, request, response,
                    mClient->GetRequestTimeout()))
        return 0;
    // Entered straight from the answer, so that the caller can use the new children on return. A
    // kObjectChildAdded message with the same ids does no double work, as InsertChildren skips ids
    // that are already in the list.
    InsertChildren(response.start_index(),
                   std::vector<std::int64_t>(response.child_object_id().begin(), response.child_object_id().end()));
    return response.child_object_id_size();
}

// Asks for the deletion and leaves the local list alone; the entries go when kObjectChildDeleted
// arrives. Removing them here too would take the wrong children later, because that message names
// positions and not ids.
bool RemoteObject::DeleteChildObject(int index, int count, ChangeType changeType)
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::DeleteChildRequest request;
    *request.mutable_object_path() = OwnPath();
    request.set_start_index(index);
    request.set_num_objects(count);
    request.set_change_type(WireChangeType(changeType));
    ZarnProtocolMessage::DeleteChildResponse response;
    return CallStubOk(stubs ? stubs->object.get() : nullptr, &Stub::DeleteChildObject, request, response,
                      mClient->GetRequestTimeout());
}

void RemoteObject::RearrangeChildObject(const std::vector<int>& newPositions, ChangeType changeType)
{
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    ZarnProtocolMessage::RearrangeChildRequest request;
    *request.mutable_object_path() = OwnPath();
    for (const int position : newPositions)
        request.add_index(position);
    request.set_change_type(WireChangeType(changeType));
    // Sent without waiting, so a failure isn't reported to the caller. The local order changes in
    // HandleChildRearranged, when the instrument's message comes.
    CallStubWithoutAnswer(mClient->GetPendingCalls(), stubs ? stubs->object.get() : nullptr,
                          &Stub::RearrangeChildObject, request, mClient->GetRequestTimeout());
}

// Puts ids[i] at position start + i: a list of 10, 20 with start 1 and ids 30, 40 becomes 10, 30,
// 40, 20. Ids already present are skipped, so the answer to CreateChildObject and the server's
// message can come in either order. The position is worked out in 64 bits, so the sum can't
// overflow; one outside the list appends. No notification is sent from here.
void RemoteObject::InsertChildren(int start, const std::vector<std::int64_t>& ids)
{
    std::lock_guard<std::recursive_mutex> lock(ChildListLock());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::int64_t id = ids[i];
        if (std::any_of(mChildren.begin(), mChildren.end(), [id](const ChildEntry& e) { return e.id == id; }))
            continue;
        const std::int64_t position = static_cast<std::int64_t>(start) + static_cast<std::int64_t>(i);
        if (position < 0 || position >= static_cast<std::int64_t>(mChildren.size()))
            mChildren.push_back(ChildEntry{ObjectReference(), id});
        else
            mChildren.insert(mChildren.begin() + position, ChildEntry{ObjectReference(), id});
    }
}

// The storage half of RemoveChildren; it notifies nobody. Both locks are held together, the child
// list's first.
void RemoteObject::RemoveChildEntries(int start, int count)
{
    std::vector<ChildEntry> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildListLock());
        std::lock_guard<std::recursive_mutex> objectLock(mObjectMutex);
        const int size = static_cast<int>(mChildren.size());
        if (start < 0 || start >= size || count < 1)
            return;
        // Cuts the range to the end of the list: start 3 and count 5 in a list of 6 remove three
        // entries. Written as size - start, because start + count could overflow.
        count = std::min(count, size - start);
        for (int i = start; i < start + count; ++i) {
            ChildEntry& entry = mChildren[static_cast<std::size_t>(i)];
            if (entry.proxy)
                static_cast<RemoteObject*>(entry.proxy.Get())->SetParentPointer(nullptr);
            removed.push_back(std::move(entry));
        }
        mChildren.erase(mChildren.begin() + start, mChildren.begin() + start + count);
    }
    // Destroyed after both locks are free, since dropping a last reference can lead into Release
    // and the directory mutex.
    removed.clear();
}

// The order matters to the handlers: the first is called while the children are still in the list,
// the other two after they have gone. The child-list lock is freed after the range check, so this
// method doesn't hold it while they run. The last parameter is ignored.
void RemoteObject::RemoveChildren(int index, int count, bool)
{
    {
        std::lock_guard<std::recursive_mutex> lock(ChildListLock());
        if (count < 1 || index < 0 || index >= static_cast<int>(mChildren.size()))
            return;
    }
    HandleChildAboutToBeRemoved(index, count);
    RemoveChildEntries(index, count);
    HandleChildrenRemoved(index, count);
    NotifyChildRemoved(index, count);
}

// Unlike GetChildObject it doesn't make a proxy: an entry not resolved yet gives null, and an
// index outside the list throws.
Object* RemoteObject::GetChildAt(int index)
{
    std::lock_guard<std::recursive_mutex> lock(ChildListLock());
    if (index < 0 || index >= static_cast<int>(mChildren.size()))
        throw std::out_of_range("RemoteObject::GetChildAt: no child at this index");
    return mChildren[static_cast<std::size_t>(index)].proxy.Get();
}

// ----- References. -----

void RemoteObject::AddReference()
{
    std::lock_guard<std::mutex> lock(ReferenceCountLock());
    ++mReferenceCount;
}

// Works in two stages. While other references remain, the count drops under its own small lock.
// What may be the last one is dropped under the directory mutex, and the count is read again
// there: a lookup may have given out a new reference in between, and then the proxy lives on.
void RemoteObject::Release()
{
    {
        std::lock_guard<std::mutex> lock(ReferenceCountLock());
        if (mReferenceCount > 1) {
            --mReferenceCount;
            return;
        }
    }
    // Perhaps the last reference: it goes under the directory mutex, where
    // the lookups hand proxies out, so that none hands this one out while it
    // leaves the caches.
    std::unique_lock<std::recursive_mutex> directory;
    if (mClient != nullptr)
        directory = std::unique_lock<std::recursive_mutex>(mClient->GetDirectoryMutex());
    bool dying = false;
    {
        std::lock_guard<std::mutex> lock(ReferenceCountLock());
        if (mReferenceCount > 0)
            --mReferenceCount;
        // mDead lets the end happen once. A reference taken and dropped again after this point
        // doesn't schedule a second deletion.
        if (mReferenceCount == 0 && !mDead) {
            mDead = true;
            dying = true;
        }
    }
    if (!dying || mClient == nullptr)
        return;
    // The exchange hands the registered id to a single caller: the deletion message, the
    // destructor and this place may each try to unregister, and the later ones find 0.
    mClient->RemoveProxyListener(mRegisteredId.exchange(0, std::memory_order_acq_rel), this);
    mClient->RemoveRemoteObject(this);
    // Not deleted here, because the last reference may be dropped by a listener while this proxy
    // is still handling a message.
    mClient->ScheduleObjectDeletion(this);
}

int RemoteObject::GetReferenceCount()
{
    std::lock_guard<std::mutex> lock(ReferenceCountLock());
    return mReferenceCount;
}

// ----- Values. -----

ParameterDescriptor* RemoteObject::GetParameterDescriptor()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    if (mValueDescriptor)
        return mValueDescriptor.get();
    return &GetDefaultDescriptor();
}

bool RemoteObject::HasValue()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mValueDescriptor != nullptr;
}

// After SetValue this is still the old value; the new one appears when the instrument confirms it
// with kObjectValueChanged.
ParameterValue RemoteObject::GetValue()
{
    std::lock_guard<std::recursive_mutex> lock(ValueLock());
    return mConfirmedValue;
}

void RemoteObject::SetValue(const ParameterValue& value, ChangeType changeType)
{
    if (!IsValid())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(ValueLock());
        // Drops repeats. While a change is under way the comparison is with the pending value,
        // otherwise with the confirmed one. With 5 confirmed, setting 7 sends a request and a
        // second 7 is dropped, but 5 is sent, since it has to take back the 7.
        if ((mValueConfirmed && value == mConfirmedValue) || (!mValueConfirmed && value == mPendingValue))
            return;
        mPendingValue = value;
        mValueConfirmed = false;
    }
    ZarnProtocolMessage::SetValueRequest request;
    {
        // The conversion runs under the object mutex, so the descriptor can't be replaced halfway.
        // ToServerValue is the way back from ToClientValue, which HandleValueChanged applies to
        // incoming values; without a descriptor the value goes out as it is.
        std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
        const ParameterValue wire = mValueDescriptor ? mValueDescriptor->ToServerValue(value) : value;
        wire.ToMessage(*request.mutable_value());
        *request.mutable_object_path() = OwnPath();
    }
    request.set_change_type(WireChangeType(changeType));
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    // Nobody waits for the answer. A failure isn't reported, and mValueConfirmed stays false until
    // a value message arrives.
    CallStubWithoutAnswer(mClient->GetPendingCalls(), stubs ? stubs->object.get() : nullptr, &Stub::SetValue,
                          request, mClient->GetRequestTimeout());
}

// Sends a number of steps and not a value, so the result isn't known here: the pending value and
// mValueConfirmed stay untouched, and the new value comes with a server message.
void RemoteObject::SetValueByRelativeSteps(int steps, bool coarse, ChangeType changeType)
{
    if (!IsValid())
        return;
    ZarnProtocolMessage::SetValueByRelativeStepsRequest request;
    *request.mutable_object_path() = OwnPath();
    request.set_step(steps);
    request.set_coarse_change(coarse);
    request.set_change_type(WireChangeType(changeType));
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    CallStubWithoutAnswer(mClient->GetPendingCalls(), stubs ? stubs->object.get() : nullptr,
                          &Stub::SetValueByRelativeSteps, request, mClient->GetRequestTimeout());
}

// Sends even a repeated value and leaves the pending state alone, so it has no effect on which
// later SetValue calls are dropped.
void RemoteObject::SuggestValue(const ParameterValue& value)
{
    ZarnProtocolMessage::SuggestValueRequest request;
    *request.mutable_object_path() = OwnPath();
    const std::shared_ptr<RemoteParameterDescriptor> descriptor = GetValueDescriptor();
    (descriptor ? descriptor->ToServerValue(value) : value).ToMessage(*request.mutable_value());
    const std::shared_ptr<Client::Stubs> stubs = mClient->GetStubs();
    CallStubWithoutAnswer(mClient->GetPendingCalls(), stubs ? stubs->object.get() : nullptr, &Stub::SuggestValue,
                          request, mClient->GetRequestTimeout());
}

bool RemoteObject::IsValueEditable()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mValueEditable;
}

bool RemoteObject::ReadFromBufferAsEditTransaction(const std::string& buffer)
{
    return ReadBuffer(*mClient, OwnPath(), buffer, true);
}

bool RemoteObject::RecallDefaultSettingsAsEditTransaction()
{
    return RecallDefaults(*mClient, OwnPath(), true);
}

void RemoteObject::CollectModulationTargets(std::vector<ObjectReference>& targets)
{
    mClient->CollectModulationTargets(mObjectId.load(std::memory_order_acquire), targets);
}

// The text sent by the instrument belongs to the confirmed value, so any other value is converted
// through the descriptor. The confirmed one is converted as well if the descriptor is a string
// list with its texts at hand. Otherwise the kept text is returned, and it is worked out again
// first if it is stale.
std::string RemoteObject::GetValueAsText(const ParameterValue& value)
{
    const std::shared_ptr<RemoteParameterDescriptor> descriptor = GetValueDescriptor();
    // A reference into the object that the local shared_ptr `descriptor` holds, so it stays good
    // through the unlocked conversions below.
    const ParameterDescriptor& converter =
        descriptor ? static_cast<const ParameterDescriptor&>(*descriptor) : GetDefaultDescriptor();
    bool confirmed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(ValueLock());
        confirmed = value == mConfirmedValue;
    }
    const bool localTexts = descriptor && descriptor->GetType() == ParameterDescriptor::STRING_LIST
        && !descriptor->GetStringListTexts().empty();
    if (!confirmed || localTexts)
        return converter.ConvertValueToText(value);
    {
        std::shared_lock<std::shared_mutex> lock(ValueTextLock());
        if (!mValueTextStale)
            return mValueText;
    }
    // The descriptor may ask the instrument: no lock held meanwhile.
    const std::string text = converter.ConvertValueToText(value);
    std::unique_lock<std::shared_mutex> lock(ValueTextLock());
    // Tested again after the stretch without a lock: if another thread has filled in the text
    // meanwhile, that one is kept and returned, so the callers agree.
    if (mValueTextStale) {
        mValueText = text;
        mValueTextStale = false;
    }
    return mValueText;
}

void RemoteObject::RemoveListener(Listener* listener)
{
    RemoveListenerAndWait(listener);
}

UndoManagerBase* RemoteObject::GetUndoManager()
{
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    return mUndoManager.get();
}

// In the first notification GetValue still gives the old value, in the second the new one. No lock
// is held by this method during either, and nothing is sent to the instrument.
void RemoteObject::SetValueInternal(ParameterValue& value, ChangeType)
{
    NotifyValueAboutToChange();
    SetCachedValue(value);
    NotifyValueChanged();
}

void RemoteObject::ApplyValue(const ParameterValue& value)
{
    SetCachedValue(value);
}

// ----- The Object base's listener machinery. -----

int RemoteObject::AdjustNotificationDepth(int delta)
{
    // Takes no lock itself: the counter is a plain int shared by all proxies, so the caller has to
    // hold the mutex from GetMutex().
    gNotificationDepth += delta;
    return gNotificationDepth;
}

int RemoteObject::GetNotificationDepth()
{
    return gNotificationDepth;
}

std::mutex* RemoteObject::GetMutex()
{
    return &ObjectTreeMutex();
}

std::set<Object*>& RemoteObject::GetListenerCleanupSet()
{
    return CleanupSet();
}

// ----- Notifications. -----

void RemoteObject::HandleServerMessage(const ServerPublishMessage& message)
{
    // The proxy outlives its own handling whatever a listener releases: the
    // client deletes released proxies only outside every dispatch.
    switch (message.server_message_type_case()) {
    // The object is gone in the instrument, though references to the proxy may remain. It leaves
    // the registry and the directory first, so that lookups no longer find it, and then loses its
    // id, so that listeners already see IsValid() as false. They are dropped after they have been
    // told. The memory itself goes by way of Release.
    case ServerPublishMessage::kObjectDeleted: {
        mClient->RemoveProxyListener(mRegisteredId.exchange(0, std::memory_order_acq_rel), this);
        {
            std::lock_guard<std::recursive_mutex> directory(mClient->GetDirectoryMutex());
            mClient->RemoveRemoteObject(this);
        }
        Invalidate();
        NotifyObjectDeleted();
        RemoveAllListeners();
        break;
    }
    case ServerPublishMessage::kObjectEnablementChanged: {
        const bool enabled = message.object_enablement_changed().enabled();
        // With an unchanged state the notification is sent directly, so that listeners hear of the
        // message in this case too.
        if (IsEnabled() != enabled)
            SetEnabled(enabled);
        else
            NotifyEnablementChanged();
        break;
    }
    case ServerPublishMessage::kObjectRenamed:
        Rename(message.object_renamed().name().c_str());
        break;
    case ServerPublishMessage::kObjectValueChanged:
        HandleValueChanged(message);
        break;
    case ServerPublishMessage::kObjectValueDescriptorReassigned:
        HandleDescriptorReassigned(message.object_value_descriptor_reassigned().value_descriptor_id());
        break;
    case ServerPublishMessage::kObjectInfoChanged:
        {
            std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
            // A message without info empties the cache. Clear keeps the message object itself, so
            // a pointer from GetObjectInfo still leads to an existing object.
            if (message.object_info_changed().has_info())
                EnsureObjectInfo() = message.object_info_changed().info();
            else if (mObjectInfo)
                mObjectInfo->Clear();
        }
        // Sent after the block above has freed the object mutex, so listeners don't run under it.
        NotifyObjectInfoChanged();
        break;
    case ServerPublishMessage::kObjectDatabaseIdChanged: {
        const auto& changed = message.object_database_id_changed();
        {
            std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
            EnsureObjectInfo().set_uuid(changed.uuid());
            mDatabaseRowId = changed.row_id();
            mCopiedFromUuid = UuidOf(changed.copied_from_uuid());
            mCopiedFromRowId = changed.copied_from_row_id();
        }
        NotifyDatabaseIdChanged();
        break;
    }
    case ServerPublishMessage::kObjectRecallStarted:
        NotifyRecallStarted();
        break;
    case ServerPublishMessage::kObjectRecallCompleted:
        NotifyRecallCompleted();
        break;
    case ServerPublishMessage::kObjectChildChanged:
        HandleChildChanged(message.object_child_changed().child_index(),
                           message.object_child_changed().new_child_object_id());
        break;
    case ServerPublishMessage::kObjectChildAdded: {
        const auto& added = message.object_child_added();
        // Ids that CreateChildObject has entered already are skipped, but the notification goes
        // out in either case, with the start and count of the message.
        InsertChildren(added.start_index(),
                       std::vector<std::int64_t>(added.child_object_id().begin(), added.child_object_id().end()));
        NotifyChildAdded(added.start_index(), added.child_object_id_size());
        break;
    }
    case ServerPublishMessage::kObjectChildDeleted:
        RemoveChildren(message.object_child_deleted().start_index(), message.object_child_deleted().num_objects(),
                       false);
        break;
    case ServerPublishMessage::kObjectChildRearranged:
        HandleChildRearranged(std::vector<int>(message.object_child_rearranged().index().begin(),
                                               message.object_child_rearranged().index().end()));
        break;
    // A type not listed above, or a message with none set, changes nothing.
    default:
        break;
    }
}

void RemoteObject::HandleValueChanged(const ServerPublishMessage& message)
{
    // Read without the object mutex: the descriptor stays while the proxy
    // does (mCurrentValueDescriptor), and the proxy outlives the dispatch.
    const RemoteParameterDescriptor* descriptor = mCurrentValueDescriptor.load(std::memory_order_acquire);
    // Without a descriptor the wire value can't be converted, so the message is dropped without a
    // notification.
    if (descriptor == nullptr)
        return;
    const auto& changed = message.object_value_changed();
    ParameterValue wire;
    if (changed.has_value())
        wire.FromMessage(changed.value());
    ParameterValue value = descriptor->ToClientValue(wire);
    {
        std::unique_lock<std::shared_mutex> lock(ValueTextLock());
        mValueText = changed.value_as_text();
    }
    // Sent before the new value is stored, so that GetValue still gives the old one to listeners
    // who compare the two.
    NotifyValueAboutToChange();
    {
        std::lock_guard<std::recursive_mutex> lock(ValueLock());
        mConfirmedValue = std::move(value);
        // The instrument's value ends a pending SetValue even if it differs from the one asked
        // for, for example because it was limited there. SetValue then compares with the confirmed
        // value again.
        mValueConfirmed = true;
    }
    NotifyValueChanged();
}

void RemoteObject::HandleDescriptorReassigned(std::int64_t descriptorId)
{
    {
        std::unique_lock<std::shared_mutex> lock(ValueTextLock());
        // The kept text came from the former descriptor. Marked stale, it is converted anew by the
        // next GetValueAsText that asks for the confirmed value.
        mValueTextStale = true;
    }
    // Asked before the object mutex is taken: it may be a request.
    std::shared_ptr<RemoteParameterDescriptor> next =
        descriptorId != 0 ? mClient->GetParameterDescriptor(descriptorId) : nullptr;
    std::lock_guard<std::recursive_mutex> lock(mObjectMutex);
    std::shared_ptr<RemoteParameterDescriptor> old = std::move(mValueDescriptor);
    if (old) {
        old->RemoveListener(this);
        // Kept for the same reason as in ApplyDigest: a value message may be reading it without
        // the object mutex.
        mReplacedDescriptors.push_back(old);
    }
    // A descriptor id of 0, or one that the client couldn't get, leaves the object without a
    // descriptor. HasValue() is then false, and later value messages are dropped.
    mValueDescriptor = std::move(next);
    mCurrentValueDescriptor.store(mValueDescriptor.get(), std::memory_order_release);
    if (mValueDescriptor)
        mValueDescriptor->AddListener(this);
    NotifyValueDescriptorReassigned();
}

bool RemoteObject::IsSelfOrAncestor(std::int64_t id)
{
    {
        std::lock_guard<std::mutex> lock(mPathMutex);
        if (std::find(mParentIds.begin(), mParentIds.end(), id) != mParentIds.end())
            return true;
    }
    // The proxies actually above this one too (the digests' parent ids may
    // not tell them all); a chain longer than any tree is cut.
    const RemoteObject* above = this;
    // The walk starts at this object, so its own id counts as a match. The limit also ends it if
    // the parent pointers should form a ring.
    for (int depth = 0; above != nullptr && depth < 256; ++depth) {
        if (id == above->mObjectId.load(std::memory_order_acquire))
            return true;
        above = above->mParent.load(std::memory_order_acquire);
    }
    return false;
}

// Tells two cases apart by the id at the index. The same id means that the child itself has
// changed, and its proxy is refreshed in place; another id means that a different object has taken
// the slot, and the entry is exchanged. Listeners get the refreshed proxy in the first case and
// the former one in the second, or null if that was never made.
void RemoteObject::HandleChildChanged(int index, std::int64_t newChildId)
{
    // A child that is this object or an ancestor (a faulty peer) is
    // dropped: holding it would keep both alive for ever.
    if (IsSelfOrAncestor(newChildId))
        return;
    // Asked before the child-list lock is taken here, since it may be a request. If there is no
    // such object, the old entry stays.
    ObjectReference child = mClient->GetObject(newChildId);
    if (!child)
        return;
    auto* proxy = static_cast<RemoteObject*>(child.Get());
    bool stayed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildListLock());
        if (index < 0 || index >= static_cast<int>(mChildren.size()))
            return;
        stayed = mChildren[static_cast<std::size_t>(index)].id == newChildId;
    }
    if (stayed) {
        proxy->Refresh();
        NotifyChildChanged(index, proxy);
        return;
    }
    // Declared outside the locked block, so that the replaced proxy lives through the notification
    // below and is released after it, with the lock free.
    ObjectReference old;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildListLock());
        // Tested again, because the lock was free since the first test and the list may have
        // become shorter.
        if (index >= static_cast<int>(mChildren.size()))
            return;
        ChildEntry& entry = mChildren[static_cast<std::size_t>(index)];
        old = entry.proxy;
        if (old)
            static_cast<RemoteObject*>(old.Get())->SetParentPointer(nullptr);
        proxy->SetParentPointer(this);
        entry.id = newChildId;
        entry.proxy = child;
    }
    NotifyChildChanged(index, old.Get());
}

// positions[k] is the new index of the child now at k: a list A, B, C with positions 2, 0, 1
// becomes B, C, A. The new order is built in a second vector of the same length, so no child is
// overwritten before it has moved.
void RemoteObject::HandleChildRearranged(const std::vector<int>& positions)
{
    std::vector<ChildEntry> replaced;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildListLock());
        std::vector<ChildEntry> rearranged(mChildren.size());
        const std::size_t moved = std::min(positions.size(), mChildren.size());
        // Needed because a moved-from entry still has its id, so the old list alone can't tell
        // which children have found a place.
        std::vector<bool> taken(mChildren.size(), false);
        auto letGo = [&replaced](ChildEntry& entry) {
            if (entry.proxy)
                static_cast<RemoteObject*>(entry.proxy.Get())->SetParentPointer(nullptr);
            replaced.push_back(std::move(entry));
        };
        for (std::size_t k = 0; k < moved; ++k) {
            const int target = positions[k];
            // An index outside the list moves nothing.
            if (target < 0 || target >= static_cast<int>(mChildren.size()))
                continue;
            ChildEntry& slot = rearranged[static_cast<std::size_t>(target)];
            // Two children were given the same index: the later one gets the slot, and the earlier
            // one is let go.
            if (slot.proxy || slot.id != 0)
                letGo(slot);
            slot = std::move(mChildren[k]);
            taken[k] = true;
        }
        // Children without a usable target, because `positions` is too short or points outside the
        // list, are let go and don't stay at their old index.
        for (std::size_t k = 0; k < mChildren.size(); ++k)
            if (!taken[k])
                letGo(mChildren[k]);
        mChildren.swap(rearranged);
    }
    // Released after the lock, as in RemoveChildEntries, and before listeners are told of the new
    // order.
    replaced.clear();
    NotifyChildRearranged(positions);
}

// Called by the descriptor that the proxy listens to. It just marks the text as stale and converts
// nothing here, because a conversion may have to ask the instrument; the next GetValueAsText for
// the confirmed value does it.
void RemoteObject::ParameterDescriptorChanged(ParameterDescriptor*)
{
    std::unique_lock<std::shared_mutex> lock(ValueTextLock());
    mValueTextStale = true;
}

} // namespace Quorvane
