#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "API/Client/ServerMessageListener.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/Object.h"
#include "Storage/ObjectInfo.pb.h"

namespace ZarnProtocolMessage {
class GetDigestResponse;
class ObjectPath;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class Client;
class RemoteParameterDescriptor;
class RemoteUndoManager;

// The desktop side's local representative of one node of the instrument's
// object tree: the whole Object interface, answered from a cached digest of
// the object, by a request to the instrument's ObjectService, or locally.
// The server's notifications for its id keep the cache current (see
// HandleServerMessage).
//
// Made only by the Client (from an id, a "|" path or a digest it fetched in
// bulk) and handed out as counted references; when the last goes, the proxy
// leaves the client's caches at once and is deleted later on the client
// thread, never inside Release. Caches change only from digests and
// notifications: SetValue sends the value and GetValue keeps answering the
// instrument's last value until its notification arrives. A request that
// fails gives the operation's neutral answer.
//
// A proxy whose id is 0 (its digest could not be fetched, or the object was
// deleted) is invalid: it keeps its other cached data, answers HasParent
// false and its requests name id 0.
//
// Locks: the object mutex (per proxy, recursive) guards the digest fields;
// process-wide locks guard the children lists and parent pointers, the
// values, the value texts and the reference counts. Listeners are called
// on the client thread through the Object base's notify operations, with
// none of these held except for ObjectValueDescriptorReassigned (the object
// mutex). RemoveListener, called on another thread while the client thread
// is inside that listener's call, waits for the call to return.
class RemoteObject : public Object, public ServerMessageListener, public ParameterDescriptor::Listener {
public:
    // Fetch the digest by id or by path (an id of 0 or an empty path sends
    // nothing and leaves the proxy invalid), or apply one already received.
    RemoteObject(Client& client, std::int64_t objectId);
    RemoteObject(Client& client, const std::string& path);
    RemoteObject(Client& client, const ZarnProtocolMessage::GetDigestResponse& digest);
    ~RemoteObject() override;

    // ----- Object, in its slot order. -----
    const char* GetStorageTypeName() override;
    int GetStorageVersion() override;
    ZarnProtocolMessage::ObjectInfo* GetObjectInfo() override;
    void SetObjectInfo(const ZarnProtocolMessage::ObjectInfo& info) override;
    bool IsStorable() override;
    bool ReadFromBuffer(const std::string& buffer) override;
    bool WriteToBuffer(std::string& buffer) override;
    // The buffer's length as a 4-byte little-endian number, then its bytes.
    void WriteToStream(CodedStreamOutput& stream) override;
    bool ReadFromStream(CodedStreamInput& stream) override;
    std::string DebugString() override;
    bool HasDefaultSettings() override;
    bool WriteAsDefaults() override;
    bool RecallDefaultSettings() override;
    bool HasParent() override;
    std::uint64_t GetID() override;
    // Replaces the cached name; nothing is sent.
    void SetName(const char* name) override;
    const char* GetName() override;
    std::string GetFullPath() override;
    // The part of the full path below `ancestor`: "Object" and "Filter
    // Matrix" dropped, a number shown plus one, items joined with ": ".
    std::string GetDisplayPath(Object* ancestor) override;
    Object* GetParent() override;
    const int* GetDatabaseTypes() override;
    Uuid GetDatabaseUuid() override;
    std::int64_t GetDatabaseRowId() override;
    Uuid GetCopiedFromDatabaseUuid() override;
    std::int64_t GetCopiedFromDatabaseRowId() override;
    std::int64_t WriteToDatabase(std::int64_t rowId, const Uuid* uuid) override;
    bool CopyFromDatabase(std::int64_t rowId, ChangeType changeType) override;
    // For an object selector, the object its value names; else itself.
    ObjectReference GetReferencedObject() override;
    int GetNumChildren() override;
    Object* GetChildObject(int index) override;
    Object* FindChildByName(const char* name) override;
    Object* FindObjectByPath(const char* path) override;
    int GetChildIndex(const Object* child) override;
    int GetChildIndexByName(const char* name) override;
    bool HasDynamicChildren() override;
    bool CanCreateChildObject() override;
    const char* GetChildStorageTypeName() override;
    bool CanCreateType(const std::string& type) override;
    int CreateChildObject(int index, int count, ChangeType changeType) override;
    bool DeleteChildObject(int index, int count, ChangeType changeType) override;
    void RearrangeChildObject(const std::vector<int>& newPositions, ChangeType changeType) override;
    void AddReference() override;
    void Release() override;
    int GetReferenceCount() override;
    // The value descriptor, or the shared default descriptor.
    ParameterDescriptor* GetParameterDescriptor() override;
    bool HasValue() override;
    ParameterValue GetValue() override;
    void SetValue(const ParameterValue& value, ChangeType changeType) override;
    void SetValueByRelativeSteps(int steps, bool coarse, ChangeType changeType) override;
    void SuggestValue(const ParameterValue& value) override;
    bool IsValueEditable() override;
    bool ReadFromBufferAsEditTransaction(const std::string& buffer) override;
    bool RecallDefaultSettingsAsEditTransaction() override;
    void CollectModulationTargets(std::vector<ObjectReference>& targets) override;
    std::string GetValueAsText(const ParameterValue& value) override;
    void RemoveListener(Listener* listener) override;
    UndoManagerBase* GetUndoManager() override;
    // Applies a value locally and tells the listeners; nothing is sent.
    void SetValueInternal(ParameterValue& value, ChangeType changeType) override;
    void ApplyValue(const ParameterValue& value) override;
    // The entry's proxy, null while it is not resolved. Throws
    // std::out_of_range for an index outside the list.
    Object* GetChildAt(int index) override;
    void RemoveChildren(int index, int count, bool deleteChildren) override;
    int AdjustNotificationDepth(int delta) override;
    int GetNotificationDepth() override;
    Listener* GetNotificationPublisher() override { return nullptr; }
    Listener* AcquireNotificationPublisher() override { return nullptr; }
    void ReleaseNotificationPublisher() override {}
    std::mutex* GetMutex() override;
    std::set<Object*>& GetListenerCleanupSet() override;

    // ----- Notifications (the client thread). -----
    void HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override;
    // The value descriptor changed: the value text is asked again.
    void ParameterDescriptorChanged(ParameterDescriptor* descriptor) override;

    // ----- For the Client. -----
    bool IsValid();
    // True once the release that dropped the count to 0 has run.
    bool IsDead();
    // The parent ids of the digest, the direct parent first.
    std::vector<std::int64_t> GetParentIds();
    // Calls `visit` with the parent ids (with the path mutex, a leaf lock,
    // held).
    template <class Visit>
    void VisitParentIds(Visit visit)
    {
        std::lock_guard<std::mutex> lock(mPathMutex);
        visit(static_cast<const std::vector<std::int64_t>&>(mParentIds));
    }
    // The full path as stored (rewritten by the directory on renames).
    void SetFullPath(const std::string& path);
    // The id the directory caches the proxy under (0: none); read and
    // written under the client's directory mutex only.
    std::int64_t GetDirectoryId() const { return mDirectoryId; }
    void SetDirectoryId(std::int64_t id) { mDirectoryId = id; }
    // Where the directory files the proxy, for it to find again without a
    // search; the same lock. Each ancestor id's list holds the proxy at
    // `index`.
    struct AncestorSlot {
        std::int64_t ancestor;
        std::size_t index;
    };
    std::vector<AncestorSlot>& DirectoryAncestors() { return mDirectoryAncestors; }
    // The path index's keys that name this proxy, each pointing at the key
    // of the index's entry: usually one, kept in place.
    class DirectoryPathList {
    public:
        bool Contains(const std::string* key) const
        {
            return mFirst == key || std::find(mMore.begin(), mMore.end(), key) != mMore.end();
        }
        void Add(const std::string* key)
        {
            if (mFirst == nullptr)
                mFirst = key;
            else
                mMore.push_back(key);
        }
        void Remove(const std::string* key)
        {
            if (mFirst == key) {
                mFirst = nullptr;
                if (!mMore.empty()) {
                    mFirst = mMore.back();
                    mMore.pop_back();
                }
            } else {
                mMore.erase(std::remove(mMore.begin(), mMore.end(), key), mMore.end());
            }
        }
        template <class Visit>
        void ForEach(Visit visit) const
        {
            if (mFirst != nullptr)
                visit(mFirst);
            for (const std::string* key : mMore)
                visit(key);
        }
        void Clear()
        {
            mFirst = nullptr;
            mMore.clear();
        }

    private:
        const std::string* mFirst = nullptr;
        std::vector<const std::string*> mMore;
    };
    DirectoryPathList& DirectoryPaths() { return mDirectoryPaths; }
    // Replaces the confirmed value with no notification.
    void SetCachedValue(const ParameterValue& value);
    // Removes every child (the listeners hear ChildRemoved) and fetches the
    // digest again by id.
    void Refresh();
    // The shared descriptor of objects without a value.
    static ParameterDescriptor& GetDefaultDescriptor();

private:
    struct ChildEntry {
        ObjectReference proxy;
        std::int64_t id = 0;
    };

    // `fresh`: from a constructor, while no other thread can see the proxy
    // (its locks are not taken).
    void FetchDigest(const ZarnProtocolMessage::ObjectPath& path, bool fresh);
    void ApplyDigest(const ZarnProtocolMessage::GetDigestResponse& digest, bool fresh);
    void Invalidate();
    ZarnProtocolMessage::ObjectPath OwnPath();
    // The object info, made if missing; under the object mutex.
    ZarnProtocolMessage::ObjectInfo& EnsureObjectInfo();
    // Inserts unresolved entries for the ids not yet in the list.
    void InsertChildren(int start, const std::vector<std::int64_t>& ids);
    void RemoveChildEntries(int start, int count);
    void SetParentPointer(RemoteObject* parent);
    std::shared_ptr<RemoteParameterDescriptor> GetValueDescriptor();
    void HandleValueChanged(const ZarnProtocolMessage::ServerPublishMessage& message);
    void HandleDescriptorReassigned(std::int64_t descriptorId);
    void HandleChildChanged(int index, std::int64_t newChildId);
    // True for this proxy's own id and its ancestors' ids.
    bool IsSelfOrAncestor(std::int64_t id);
    void HandleChildRearranged(const std::vector<int>& positions);
    // The texts that GetName and the storage type names hand out pointers
    // to: the current one, and every earlier one kept for the proxy's life.
    // The first lives in place; later ones each in a node of their own.
    class KeptText {
    public:
        const char* Keep(const std::string& text)
        {
            if (!mHasFirst) {
                mFirst = text;
                mHasFirst = true;
            } else if (Current() != text) {
                mLater.push_front(text);
            }
            return Get();
        }
        const char* Get() const { return mHasFirst ? Current().c_str() : ""; }

    private:
        const std::string& Current() const { return mLater.empty() ? mFirst : mLater.front(); }

        std::string mFirst;
        bool mHasFirst = false;
        std::forward_list<std::string> mLater;
    };

    Client* mClient;
    std::atomic<std::int64_t> mObjectId{0};
    // The id the proxy is registered under for notifications (0: none).
    std::atomic<std::int64_t> mRegisteredId{0};
    // Guarded by the client's directory mutex.
    std::int64_t mDirectoryId = 0;
    std::vector<AncestorSlot> mDirectoryAncestors;
    DirectoryPathList mDirectoryPaths;
    std::atomic<RemoteObject*> mParent{nullptr};
    // Guarded by mObjectMutex.
    ObjectReference mParentHolder;

    // A leaf lock (nothing is taken under it): the client's directory reads
    // and rewrites paths while holding its own mutex.
    mutable std::mutex mPathMutex;
    std::string mFullPath;
    std::vector<std::int64_t> mParentIds;

    // Guarded by mObjectMutex.
    KeptText mNames;
    bool mIsStorable = false;
    KeptText mStorageTypeNames;
    std::int32_t mStorageVersion = 0;
    // Made when first needed (GetObjectInfo hands out a pointer to it), then
    // kept in place.
    std::unique_ptr<ZarnProtocolMessage::ObjectInfo> mObjectInfo;
    std::int64_t mDatabaseRowId = 0;
    std::int64_t mCopiedFromRowId = 0;
    Uuid mCopiedFromUuid;
    KeptText mChildStorageTypeNames;
    std::shared_ptr<RemoteParameterDescriptor> mValueDescriptor;
    // mValueDescriptor's pointer, for the notification handling to read
    // without the mutex: set with it, and what it pointed to stays (as
    // mValueDescriptor or among the replaced ones) while the proxy lives.
    std::atomic<RemoteParameterDescriptor*> mCurrentValueDescriptor{nullptr};
    // Descriptors replaced by a reassignment, kept while the proxy lives for
    // those who still hold their pointer.
    std::vector<std::shared_ptr<RemoteParameterDescriptor>> mReplacedDescriptors;
    std::shared_ptr<RemoteUndoManager> mUndoManager;
    bool mValueEditable = false;
    // The digest's database types ended by 0; empty for none.
    std::vector<int> mDatabaseTypes;
    bool mDigestApplied = false;
    mutable std::recursive_mutex mObjectMutex;

    // Guarded by the value-text lock.
    std::string mValueText;
    bool mValueTextStale = true;

    // Guarded by the value lock.
    ParameterValue mConfirmedValue;
    ParameterValue mPendingValue;
    bool mValueConfirmed = true;

    // Guarded by the child-list lock.
    std::vector<ChildEntry> mChildren;

    // Guarded by the reference-count lock.
    int mReferenceCount = 0;
    bool mDead = false;
};

} // namespace Quorvane
