#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Storage/Object.h"

namespace Quorvane {

class Context;
class ModulationContext;
class Performance;
class ProgramPatch;
class SoundingVoiceVector;
class UndoableAction;

// The instrument's implementation of the object interface: a name, a child
// list, an id in the engine context's object directory, and the routing of
// value and child-list changes to the audio side and to undo.
//
// Engine context. An object belongs to the engine context installed on the
// thread that constructs it (Context::sContext; constructing without one
// throws std::logic_error) and keeps using that context's directory,
// listener mutex, notification state and sub-rate fifo, whichever thread
// later uses or destroys it.
//
// Names. The name is a pointer that is stored, never copied: the text must
// outlive the object.
//
// Children. A plain ServerObject does not own its children (fixed children
// are members of their owner); destroying it only detaches them.
// DynamicSizeObjectGroupBase creates and deletes its own. Every change of the
// list builds a new vector and installs it with one pointer store, on the
// sub-rate side (through the sub-rate transaction fifo, waiting for it)
// whenever CanModifyDirectly is false, so the audio side always sees a whole
// list. A ServerObject's parent is always a ServerObject: only
// AddChildObjects and ReplaceChildObject set it.
//
// Undo. With change type EDIT, value, child and storage changes become
// undoable actions of the object's undo manager (CreateValueChangeAction and
// its siblings make them). While an object has no action of the kind asked
// for (the Create...Action operation returns null), no undo manager is
// installed or the manager is the default one (which keeps no history), the
// change is made directly, as with DIRECT.
//
// Threads: control side, under the object-tree lock that the caller holds.
class ServerObject : public Object {
public:
    using ChildList = std::vector<Object*>;

    explicit ServerObject(const char* name = "");
    // Erases the id, detaches the children (ChildRemoved), leaves the parent
    // (the parent's ChildRemoved), then sends ObjectDeleted.
    ~ServerObject() override;

    // ----- Object interface. -----
    // Defaults, held by the DefaultsManager under the storage type name.
    bool HasDefaultSettings() override;
    bool WriteAsDefaults() override;
    bool RecallDefaultSettings() override;
    bool HasParent() override { return GetParent() != nullptr; }
    void SetName(const char* name) override { mName = name ? name : ""; }
    const char* GetName() override { return mName; }
    std::string GetFullPath() override;
    // Walks up from this object to `ancestor` (excluded; to the root when it
    // is null or not an ancestor). "Object" and "Filter Matrix" add nothing;
    // a name that is empty or all digits shows as its index plus one, with
    // ": " and the text of a child "Name" (when it holds a text that is not
    // empty) or else the value text of a child "Type"; any other name shows
    // as it is. Items are joined with ": ".
    std::string GetDisplayPath(Object* ancestor) override;
    const int* GetDatabaseTypes() override { return nullptr; }
    using Object::GetID;
    // The same id as GetID(), for callers holding a const object (for
    // example SubrateTaskQueue::Post).
    std::uint64_t GetID() const { return mId; }
    Uuid GetDatabaseUuid() override { return Uuid(); }
    std::int64_t WriteToDatabase(std::int64_t rowId, const Uuid* uuid) override { return 0; }
    bool CopyFromDatabase(std::int64_t rowId, ChangeType changeType) override { return false; }
    int GetNumChildren() override;
    Object* GetChildObject(int index) override;
    // Object's, kept (MoveListener takes the same steps).
    void AddListener(Listener* listener) final { Object::AddListener(listener); }
    void RemoveListener(Listener* listener) final { Object::RemoveListener(listener); }
    // from->RemoveListener(listener), then between(), then
    // to->AddListener(listener): under one hold of the listener mutex when
    // the two objects share it (those of one engine context do), one after
    // the other otherwise. `from` or `to` may be null.
    template <class Between>
    static void MoveListener(Listener* listener, ServerObject* from, ServerObject* to, Between between);
    bool HasDynamicChildren() override { return false; }
    const char* GetChildStorageTypeName() override { return ""; }
    bool CanCreateType(const std::string& type) override { return type == GetChildStorageTypeName(); }
    // Clamps the index (negative or past the end appends). Returns the
    // number created; 0 for a count below 1.
    int CreateChildObject(int index, int count, ChangeType changeType) override;
    // False for a negative index, a count below 1 or an index past the end.
    // DIRECT and UNDO_REDO delete the children.
    bool DeleteChildObject(int index, int count, ChangeType changeType) override;
    // Ignores a vector whose size differs from the number of children, with
    // an entry out of range or repeated. Never recorded for undo.
    void RearrangeChildObject(const std::vector<int>& newPositions, ChangeType changeType) override;
    ValueDescriptor* GetParameterDescriptor() override;
    bool HasValue() override;
    ParameterValue GetValue() override { return ParameterValue(); }
    // Clips and validates through the descriptor; an invalid or unchanged
    // value is ignored. EDIT: recorded by the undo manager inside an active
    // performance, applied directly (DIRECT) when undo is not allowed or the
    // manager is the default one, dropped otherwise (a value that is not
    // editable, or a performance that is not active).
    void SetValue(const ParameterValue& value, ChangeType changeType) override;
    void SetValueByRelativeSteps(int steps, bool coarse, ChangeType changeType) override;
    // Tells ValueSuggested and the parent's ChildValueSuggested of a valid,
    // different value; the value does not change and nothing is notified.
    void SuggestValue(const ParameterValue& value) override;
    bool IsValueEditable() override { return true; }
    bool ReadFromBufferAsEditTransaction(const std::string& buffer) override;
    bool RecallDefaultSettingsAsEditTransaction() override;
    // References to the children that can be modulated, then those of
    // valueless children in the same modulation context, recursively.
    void CollectModulationTargets(std::vector<ObjectReference>& targets) override;
    std::string GetValueAsText(const ParameterValue& value) override;
    UndoManagerBase* GetUndoManager() override;
    // Parent's HandleChildValueAboutToChange, ObjectValueAboutToChange,
    // ApplyValue (on the sub-rate side when the object cannot be modified
    // directly and its value is used there; the call waits), the parent's
    // HandleChildValueChanged, ObjectValueChanged.
    void SetValueInternal(ParameterValue& value, ChangeType changeType) override;
    void ApplyValue(const ParameterValue& value) override {}
    Object* GetChildAt(int index) override;
    void RemoveChildren(int index, int count, bool deleteChildren) override;
    int AdjustNotificationDepth(int delta) override;
    int GetNotificationDepth() override;
    Listener* GetNotificationPublisher() override;
    Listener* AcquireNotificationPublisher() override;
    void ReleaseNotificationPublisher() override;
    std::mutex* GetMutex() override;
    std::set<Object*>& GetListenerCleanupSet() override;

    // ----- Operations added by ServerObject, in their fixed order. -----

    // For each child of `source`, the own child of the same name (if any)
    // copies from it; value holders copy the value.
    virtual void CopyFrom(Object* source);
    // Lists that must start a new child (effects, program patches) do it here.
    virtual void ActivateChildObject(int index);
    // Creates children without undo; the number created (0 here).
    virtual int CreateChildObjectsDirectly(int index, int count);
    // The control position of `parameter`'s modulated value for one lane of
    // a voice vector, from its descriptor. Audio side.
    virtual float GetModulatedValue(Object* parameter, SoundingVoiceVector* voices, int lane);
    virtual void ValueSuggested(const ParameterValue& value) {}
    virtual void ChildValueSuggested(Object* child, const ParameterValue& value) {}
    // True: the sub-rate side reads the value, so a store that cannot be made
    // directly runs there.
    virtual bool IsValueUsedBySubrate() { return false; }
    // These ask the parent; the root's answer is given.
    virtual ProgramPatch* GetProgramPatch();                                 // null
    virtual Performance* GetPerformance();                                   // null
    virtual void PauseSubrateWhileRunningTask(const std::function<void()>& task);  // runs it at once
    virtual bool IsPerformanceActive();                                      // false
    virtual bool CanModifyDirectly();                                        // true
    virtual void AdjustSubratePauseCount(int delta);                         // nothing
    virtual ModulationContext* GetModulationContext();                       // null
    // New undoable actions, owned by the caller (the undo manager's Perform
    // takes them over). A subclass answers null to have edits of that kind
    // made directly.
    virtual UndoableAction* CreateValueChangeAction(const ParameterValue& newValue);
    virtual UndoableAction* CreateChildCreateAction(int index, int count);
    virtual UndoableAction* CreateChildDeleteAction(int index, int count);
    virtual UndoableAction* CreateReadFromBufferAction(const std::string& buffer);
    virtual UndoableAction* CreateRecallDefaultSettingsAction();

    // ----- Non-virtual operations. -----

    // Inserts existing objects at `index` (-1 or past the end: append) and
    // makes this object their parent; HandleChildrenAdded and ChildAdded
    // follow. In an active performance the new children are activated
    // (ActivateChildObject) on the engine's task thread, or on the sub-rate
    // side when the list is installed there. False for a count below 1 or a
    // null child. `beforeNotify`, when given, runs once the children are in
    // the list, before HandleChildrenAdded and ChildAdded.
    bool AddChildObjects(
        Object* const* children, int count, int index, const std::function<void()>& beforeNotify = {});
    bool AddChildObject(Object* child) { return AddChildObjects(&child, 1, -1); }

    // Initialises a parameter member in place and appends it:
    // parameter->Initialize(name, descriptor, initialValue, enabled) (the
    // parameter layer's ParameterBase; a null descriptor means the dummy,
    // enabled is 1 for enabled), then AddChildObject.
    template <class Parameter, class Descriptor>
    void AddParameter(Parameter* parameter, const char* name, Descriptor descriptor,
        const ParameterValue& initialValue, int enabled = 1)
    {
        parameter->Initialize(name, descriptor, initialValue, enabled);
        AddChildObject(parameter);
    }

    // Removes children without undo: HandleChildAboutToBeRemoved,
    // RemoveChildren, HandleChildrenRemoved, ChildRemoved. A count reaching
    // past the end is cut at the end, and the hooks and listeners see the
    // number actually removed. False for a count below 1, a negative index
    // or an index past the end.
    bool RemoveChildObjects(int index, int count, bool deleteChildren);

    // Puts `newChild` in place of the child at `index` with one pointer store
    // (on the sub-rate side when needed), between ChildAboutToChange and
    // ChildChanged. The old child is detached, not deleted: the caller owns
    // it. With copyFrom the new child first copies from the old one (when it
    // is a ServerObject). The fourth argument has no effect. `beforeNotify`,
    // when given, runs after the store and the copy, before ChildChanged.
    // False when there is no child at `index` or `newChild` is null.
    bool ReplaceChildObject(int index, Object* newChild, bool copyFrom, bool unused = false,
        const std::function<void()>& beforeNotify = {});

    // Installs a whole new child list with one pointer store (on the sub-rate
    // side when the object cannot be modified directly) and returns the old
    // one, which the audio side no longer sees.
    std::unique_ptr<ChildList> ReplaceChildList(std::unique_ptr<ChildList> newList);

    // Runs `task` at once when CanModifyDirectly, else on the sub-rate side
    // through the sub-rate transaction fifo, waiting until it has run.
    void RunOrPostTask(const std::function<void()>& task);

    // Queues SetValue(value, changeType) for the "Edit Transaction" thread
    // and returns at once; it runs there under the object-tree write lock,
    // and only if this object still exists then. Nothing is queued for the
    // current value. False when the queue was full and the edit was dropped.
    //
    // On an audio thread the edit goes through SubrateTaskQueue::PostFromAudio
    // without allocating, locking or printing: the current value is not read
    // there (an edit to the current value is queued and changes nothing when
    // it runs), a text longer than kMaxAudioEditTextLength bytes is refused
    // (false), and false for a full ring means the caller may try again in a
    // later block.
    bool SetValueAsEditTransaction(const ParameterValue& value, ChangeType changeType);
    static constexpr std::size_t kMaxAudioEditTextLength = 34;

    // The engine context this object belongs to.
    Context& GetContext() const { return *mContext; }

    // The list the audio side reads: lock-free, may be null (no child yet).
    // Valid until the next change of the list.
    const ChildList* GetChildList() const { return mChildren.load(std::memory_order_acquire); }

private:
    ServerObject* GetServerParent() { return static_cast<ServerObject*>(GetParent()); }
    void InstallChildList(ChildList* list) { mChildren.store(list, std::memory_order_release); }
    // Hands the action that makeAction() builds to the undo manager and puts
    // Perform's result in `performed`. False when there is no manager or no
    // action: the caller then makes the change directly.
    template <class MakeAction>
    bool PerformUndoable(MakeAction makeAction, bool& performed);
    void PostActivation(int index, int count);

    Context* const mContext;
    const char* mName;
    std::atomic<ChildList*> mChildren{nullptr};
};

template <class Between>
void ServerObject::MoveListener(Listener* listener, ServerObject* from, ServerObject* to, Between between)
{
    std::mutex* mutex = from != nullptr && to != nullptr && listener != nullptr ? from->GetMutex() : nullptr;
    if (mutex == nullptr || to->GetMutex() != mutex) {
        if (from != nullptr)
            from->RemoveListener(listener);
        between();
        if (to != nullptr)
            to->AddListener(listener);
        return;
    }
    std::lock_guard<std::mutex> lock(*mutex);
    from->RemoveListenerHeld(listener);
    between();
    to->AddListenerHeld(listener);
}

} // namespace Quorvane
