#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Storage/ObjectListener.h"
#include "Storage/ObjectReference.h"
#include "Storage/ParameterValue.h"
#include "Storage/Uuid.h"

namespace ZarnProtocolMessage {
class FileInfo;
class ObjectInfo;
class PayloadInfo;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class CodedStreamInput;
class CodedStreamOutput;
class UndoManagerBase;
class ValueDescriptor;

// A node of the instrument's object tree, as the whole program (and the
// desktop updater's object proxies) sees it: a numeric id, a name, a parent,
// children reached by index, name and "|" path, an optional value described
// by a descriptor, listeners, storage and undo.
//
// ServerObject is the instrument's implementation; this class holds the
// fields and the non-virtual code that every implementation shares (paths,
// enablement, listener delivery, value helpers over the descriptor).
//
// Threads: objects are used on the control side under the engine context's
// object-tree lock, which callers take; the object model itself takes only
// the listener mutex (and, in ServerObject, the directory mutex). See
// ServerObject for what reaches the audio side.
class Object {
public:
    using Listener = ObjectListener;

    // How a value or child change came about. Any value other than these
    // three is handled as DIRECT.
    enum ChangeType : int {
        EDIT = 0,       // a user edit; recorded for undo where an undo manager and the descriptor allow it
        UNDO_REDO = 1,  // made by an undoable action while it performs, undoes or redoes; never recorded
        DIRECT = 2,     // programmatic or storage change; never recorded
    };

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // ----- The object interface, in its fixed order. -----

    // Does not delete children; see ServerObject.
    virtual ~Object();

    // Storage (storable objects override these).
    virtual const char* GetStorageTypeName();  // "Unknown"
    virtual int GetStorageVersion();           // 0
    virtual ZarnProtocolMessage::ObjectInfo* GetObjectInfo();  // null
    virtual void SetObjectInfo(const ZarnProtocolMessage::ObjectInfo& info);
    virtual bool IsStorable();
    virtual bool ReadFromBuffer(const std::string& buffer);
    virtual bool WriteToBuffer(std::string& buffer);
    virtual void WriteToStream(CodedStreamOutput& stream);
    virtual bool ReadFromStream(CodedStreamInput& stream);
    virtual std::string DebugString();

    // Defaults (ServerObject keeps them in the DefaultsManager). All false.
    virtual bool HasDefaultSettings();
    virtual bool WriteAsDefaults();
    virtual bool RecallDefaultSettings();

    // Extra payloads of stored files.
    virtual void AddExtraPayloads(ZarnProtocolMessage::FileInfo& info);
    virtual bool CheckExtraPayload(const ZarnProtocolMessage::FileInfo& info, int index);  // true
    virtual bool ReadExtraPayload(CodedStreamInput& stream, const ZarnProtocolMessage::PayloadInfo& info);  // true
    virtual void WriteExtraPayloads(CodedStreamOutput& stream);

    // Identity, names and paths.
    virtual bool HasParent() = 0;
    virtual std::uint64_t GetID();
    // Stores the pointer, sends nothing (Rename is the notifying form). The
    // text is not copied and must outlive the object.
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() = 0;
    // The names from the root joined with "|": "" for an unnamed root,
    // "|A" for its child A, "|A|B" below it.
    virtual std::string GetFullPath() = 0;
    // A text for people from this object up to `ancestor` (excluded), such
    // as "2: Lead: Filter: Cutoff"; see ServerObject.
    virtual std::string GetDisplayPath(Object* ancestor) = 0;
    virtual Object* GetParent();

    // Sound-database records.
    virtual const int* GetDatabaseTypes() = 0;  // list ended by 0; null for none
    virtual Uuid GetDatabaseUuid() = 0;
    virtual std::int64_t GetDatabaseRowId();
    virtual Uuid GetCopiedFromDatabaseUuid();
    virtual std::int64_t GetCopiedFromDatabaseRowId();
    virtual void SetCopiedFromDatabaseUuid(const Uuid& uuid);
    // The row id written, 0 for none.
    virtual std::int64_t WriteToDatabase(std::int64_t rowId, const Uuid* uuid) = 0;
    virtual bool CopyFromDatabase(std::int64_t rowId, ChangeType changeType) = 0;

    // The object itself, or for an alias the object it stands for.
    virtual ObjectReference GetReferencedObject();

    // Children. Misses answer null or -1.
    virtual int GetNumChildren() = 0;
    virtual Object* GetChildObject(int index) = 0;
    // The first child whose name equals `name` byte for byte.
    virtual Object* FindChildByName(const char* name);
    // Walks "|"-separated pieces from this object: empty pieces are skipped,
    // ".." goes to the parent, any other piece to the child of that name.
    // No pieces: this object.
    virtual Object* FindObjectByPath(const char* path);
    virtual int GetChildIndex(const Object* child);
    virtual int GetChildIndexByName(const char* name);
    virtual bool HasDynamicChildren() = 0;
    virtual bool CanCreateChildObject();  // false
    virtual const char* GetChildStorageTypeName() = 0;
    virtual bool CanCreateType(const std::string& type) = 0;
    // Number of children created.
    virtual int CreateChildObject(int index, int count, ChangeType changeType) = 0;
    virtual bool DeleteChildObject(int index, int count, ChangeType changeType) = 0;
    // Entry i is the new index of the child now at index i.
    virtual void RearrangeChildObject(const std::vector<int>& newPositions, ChangeType changeType) = 0;

    // Reference counting (pooled objects count; others ignore it).
    virtual void AddReference();
    virtual void Release();
    virtual int GetReferenceCount();  // 0

    // Values.
    // Never null for a ServerObject (objects without a value answer the
    // dummy descriptor). The parameter layer returns its ParameterDescriptor
    // here; see ValueDescriptor.
    virtual ValueDescriptor* GetParameterDescriptor() = 0;
    virtual bool HasValue() = 0;
    virtual ParameterValue GetValue() = 0;
    virtual void SetValue(const ParameterValue& value, ChangeType changeType) = 0;
    virtual void SetValueByRelativeSteps(int steps, bool coarse, ChangeType changeType) = 0;
    virtual void SuggestValue(const ParameterValue& value) = 0;
    virtual bool IsValueEditable() = 0;
    virtual bool ReadFromBufferAsEditTransaction(const std::string& buffer) = 0;
    virtual bool RecallDefaultSettingsAsEditTransaction() = 0;
    virtual void CollectModulationTargets(std::vector<ObjectReference>& targets) = 0;
    // The value's text without unit.
    virtual std::string GetValueAsText(const ParameterValue& value) = 0;

    // Listeners. A listener is registered at most once; removing one during
    // a delivery is safe (the entry is skipped and dropped afterwards).
    virtual void AddListener(Listener* listener);
    virtual void RemoveListener(Listener* listener);

    virtual UndoManagerBase* GetUndoManager() = 0;
    // Stores an already checked value and tells the parent and the
    // listeners; no clipping, validation or comparison.
    virtual void SetValueInternal(ParameterValue& value, ChangeType changeType) = 0;

    // Hooks of a parent, called by its children and its child-list changes.
    // A parent may change `value` before it is applied.
    virtual void HandleChildValueAboutToChange(Object* child, ParameterValue& value);
    virtual void HandleChildValueChanged(Object* child, ChangeType changeType);
    virtual void HandleChildrenAdded(int index, int count);
    virtual void HandleChildAboutToBeRemoved(int index, int count);
    virtual void HandleChildrenRemoved(int index, int count);
    virtual void HandleChildrenRearranged(const std::vector<int>& newPositions);

    // Writes an already checked value into the object's own storage.
    virtual void ApplyValue(const ParameterValue& value) = 0;
    // Throws std::out_of_range for an index outside the list.
    virtual Object* GetChildAt(int index) = 0;
    virtual void RemoveChildren(int index, int count, bool deleteChildren) = 0;

    // The notification state of the object's engine context (listener
    // mutex, depth, cleanup set, publisher).
    virtual int AdjustNotificationDepth(int delta) = 0;
    virtual int GetNotificationDepth() = 0;
    virtual Listener* GetNotificationPublisher() = 0;
    // The publisher for one call, counted as running until
    // ReleaseNotificationPublisher (so that it is not deleted meanwhile);
    // null when there is none, with nothing to release.
    virtual Listener* AcquireNotificationPublisher() = 0;
    virtual void ReleaseNotificationPublisher() = 0;
    virtual std::mutex* GetMutex() = 0;
    virtual std::set<Object*>& GetListenerCleanupSet() = 0;

    // ----- Shared non-virtual operations. -----

    bool IsEnabled() const { return mEnabled.load(std::memory_order_relaxed); }
    // Sends ObjectEnablementChanged when the flag changes.
    void SetEnabled(bool enabled);
    // SetName and ObjectRenamed when the text differs from GetName (byte
    // comparison); nothing otherwise.
    void Rename(const char* name);

    // Calls Release (references taken through CollectModulationTargets and
    // the server's lookups are given back with it).
    void ReleaseReference() { Release(); }

    // Notifiers: each delivers one listener slot, first to the listeners in
    // registration order, then to the context's publisher when this object is
    // published. The listener mutex is released around every call.
    void NotifyObjectDeleted();
    void NotifyEnablementChanged();
    void NotifyRenamed();
    void NotifyValueAboutToChange();
    void NotifyValueChanged();
    void NotifyValueDescriptorReassigned();
    void NotifyObjectInfoChanged();
    void NotifyDatabaseIdChanged();
    void NotifyRecallStarted();
    void NotifyRecallCompleted();
    void NotifyChildAboutToChange(int index, Object* child);
    void NotifyChildChanged(int index, Object* child);
    void NotifyChildAdded(int index, int count);
    void NotifyChildRemoved(int index, int count);
    // Listeners receive their own copy of the vector.
    void NotifyChildRearranged(const std::vector<int>& newPositions);

    // From now on this object's notifications also reach the publisher. Sets
    // the flag on the object and every ancestor; stops at once when the
    // object is published already. Never cleared.
    void MarkPublished();
    bool IsPublished() const { return mPublished.load(std::memory_order_acquire); }

    // This object when storable, else the nearest storable ancestor, else null.
    Object* FindStorableAncestor();
    bool HasDatabaseUuid() { return !GetDatabaseUuid().IsNull(); }
    // GetDatabaseUuid when the object is a database row, else the UUID it
    // was copied from.
    Uuid GetSourceDatabaseUuid();

    // Stored-object files of this object (see StoredObjectFile): false on
    // any failure; header refusals leave the object unchanged.
    bool WriteToFile(const std::string& path, const ZarnProtocolMessage::ObjectInfo* info);
    bool ReadFromFile(const std::string& path, ZarnProtocolMessage::ObjectInfo* info);
    bool ReadFromFileImage(const std::string& image, ZarnProtocolMessage::ObjectInfo* info);
    bool ReadFromFileStream(CodedStreamInput& in, ZarnProtocolMessage::ObjectInfo* info);
    bool ReadFromCollectionFile(const std::string& path, int payloadIndex, int itemIndex,
        ZarnProtocolMessage::ObjectInfo* info);
    bool WriteFileHeader(CodedStreamOutput& out, const ZarnProtocolMessage::ObjectInfo* info);
    bool ReadFileHeader(CodedStreamInput& in, ZarnProtocolMessage::FileInfo& header, bool expectObjectInfo);

    // Value helpers over the descriptor.
    // SetValue of the descriptor's conversion of a stored value, DIRECT.
    void SetValueFromStorage(const ParameterValue& storedValue);
    ParameterValue GetValueForStorage();
    ParameterValue GetMinimumValue();
    ParameterValue GetMaximumValue();
    bool IsValidValue(const ParameterValue& value);
    bool CanModulate();
    ParameterValue ConvertTextToValue(const std::string& text);
    // GetValueAsText and the unit: "%" directly after the number, any other
    // unit after a space.
    std::string GetValueTextWithUnit(const ParameterValue& value);
    std::string GetValueText(bool withUnit);

protected:
    Object() = default;

    // Drops every listener (ObjectDeleted has been sent) and takes this
    // object out of the listener cleanup set. For destructors.
    void RemoveAllListeners();

    // RemoveListener that, called on another thread than a delivery now
    // calling `listener` of this object, returns only once that call has
    // returned; called from inside such a call (on its own thread) it does
    // not wait. For objects whose listeners are called on a thread of their
    // own (the desktop client's proxies): a listener removed this way may be
    // destroyed as soon as it returns. The caller must hold no lock that the
    // listener's call takes. Needs GetMutex; without a mutex it only removes.
    void RemoveListenerAndWait(Listener* listener);

private:
    friend class ServerObject;

    template <class CallSlot>
    void Deliver(CallSlot callSlot);
    // AddListener and RemoveListener with the listener mutex held (a
    // listener that is not null).
    void AddListenerHeld(Listener* listener);
    void RemoveListenerHeld(Listener* listener);
    void CompactListeners();
    const ValueDescriptor& Descriptor();

    std::atomic<bool> mPublished{false};
    std::atomic<bool> mEnabled{true};
    Object* mParent = nullptr;
    std::uint64_t mId = 0;
    // Created by the first AddListener; entries may be null while a delivery
    // runs. Guarded by the listener mutex.
    std::vector<Listener*>* mListeners = nullptr;

    // The listener calls of this object's deliveries now running (records on
    // the delivering threads' stacks) and how many RemoveListenerAndWait
    // wait for one to end. Guarded by the listener mutex.
    struct RunningCall {
        Listener* listener;
        std::thread::id thread;
        RunningCall* next;
    };
    RunningCall* mRunningCalls = nullptr;
    int mRemovalWaiters = 0;
};

} // namespace Quorvane
