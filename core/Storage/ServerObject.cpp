/*
 * Implements the tree of server objects: values, children, paths and undoable edits. SetValue
 * clips, validates and compares a value, then hands an action to the undo manager or calls
 * SetValueInternal, which notifies, applies and notifies again. Adding, removing and rearranging
 * children build a fresh list and swap it in through one atomic pointer. Questions such as whether
 * the tree may be modified directly climb the parent chain; when the answer is no, the change goes
 * through the context's transaction queue while the caller waits.
 */
#include "Storage/ServerObject.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Engine/Context/Context.h"
#include "Storage/ChildCreateAction.h"
#include "Storage/ChildDeleteAction.h"
#include "Storage/DefaultsManager.h"
#include "Storage/ObjectTreeEditCount.h"
#include "Storage/RecallAction.h"
#include "Storage/UndoManagerBase.h"
#include "Storage/ValueChangeAction.h"
#include "Storage/ValueChangeNotice.h"
#include "Storage/ValueDescriptor.h"
#include "System/TaskQueue.h"

namespace Quorvane {

namespace {

// The constructor stores this pointer and later methods use it unchecked, so a missing context has
// to fail here.
Context* RequireContext()
{
    Context* context = Context::sContext;
    if (context == nullptr)
        throw std::logic_error("a server object needs an engine context installed on the constructing thread");
    return context;
}

bool IsKnownChangeType(Object::ChangeType changeType)
{
    return changeType == Object::EDIT || changeType == Object::UNDO_REDO || changeType == Object::DIRECT;
}

// Empty, or only the digits 0 to 9.
bool IsIndexName(const std::string& name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The decimal text of an index name plus one ("" and "0" give "1"); exact
// for any number of digits.
std::string IndexNamePlusOne(const std::string& name)
{
    // Drops leading zeros. For "0199" the digits are "199"; the carry turns both nines into zeros
    // and the 1 into 2, giving "200".
    const std::size_t first = name.find_first_not_of('0');
    std::string digits = first == std::string::npos ? std::string(1, '0') : name.substr(first);
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    // The digits were all nines, so the carry needs a new place: "99" has become "00" and is
    // returned as "100".
    return "1" + digits;
}

// A value edit as an audio task carries it: the value held inline (numbers,
// UUIDs and texts of up to kMaxAudioEditTextLength bytes), so that capturing
// it copies bytes and never allocates.
class AudioValueEdit {
public:
    // False when the value cannot be held (a longer text, an unknown tag).
    bool Capture(ServerObject* object, const ParameterValue& value, Object::ChangeType changeType)
    {
        mObject = object;
        mChangeType = changeType;
        mType = value.GetType();
        switch (mType) {
        case ParameterValue::NONE:
            return true;
        case ParameterValue::INT:
            Store(value.GetAsInt());
            return true;
        case ParameterValue::INT64:
            Store(value.GetAsInt64());
            return true;
        case ParameterValue::FLOAT:
            Store(value.GetAsFloat());
            return true;
        case ParameterValue::UUID:
            Store(value.GetUuid().GetBytes());
            return true;
        case ParameterValue::SHORT_STRING:
        case ParameterValue::LONG_STRING: {
            const char* text = value.GetString();
            std::size_t length = 0;
            // Measures the text no further than the limit. A text of exactly
            // kMaxAudioEditTextLength bytes still passes, because mBytes has one more byte for the
            // terminator.
            while (text[length] != '\0')
                if (++length > ServerObject::kMaxAudioEditTextLength)
                    return false;
            std::memcpy(mBytes, text, length + 1);
            // Both string tags are folded into one, as Apply has a single string case.
            mType = ParameterValue::SHORT_STRING;
            return true;
        }
        }
        return false;
    }

    // "Edit Transaction" thread.
    void Apply() const
    {
        ParameterValue value;
        switch (mType) {
        case ParameterValue::INT:
            value.SetInt(Load<std::int32_t>());
            break;
        case ParameterValue::INT64:
            value.SetInt64(Load<std::int64_t>());
            break;
        case ParameterValue::FLOAT:
            value.SetFloat(Load<float>());
            break;
        case ParameterValue::UUID:
            value.SetUuid(Uuid(Load<Uuid::Bytes>()));
            break;
        case ParameterValue::SHORT_STRING:
            value.SetString(mBytes);
            break;
        // NONE carries no payload, so the default-constructed value is passed on.
        default:
            break;
        }
        mObject->SetValue(value, mChangeType);
    }

private:
    // Stores raw bytes without their type, so Load must ask for the type that was stored; mType
    // keeps the two sides matched. Copying with memcpy also frees mBytes from any alignment
    // demand.
    template <class T>
    void Store(const T& payload)
    {
        static_assert(sizeof(T) <= sizeof(mBytes));
        std::memcpy(mBytes, &payload, sizeof(T));
    }
    template <class T>
    T Load() const
    {
        T payload;
        std::memcpy(&payload, mBytes, sizeof(T));
        return payload;
    }

    ServerObject* mObject = nullptr;
    Object::ChangeType mChangeType = Object::DIRECT;
    ParameterValue::Type mType = ParameterValue::NONE;
    char mBytes[ServerObject::kMaxAudioEditTextLength + 1] = {};
};

static_assert(sizeof(AudioValueEdit) <= AudioTask::kStorageSize, "a value edit fits an audio task");

} // namespace

ServerObject::ServerObject(const char* name) : mContext(RequireContext()), mName(name ? name : "")
{
    mId = mContext->TakeNextObjectId(this);
}

// The id goes first, so that a task looking the object up by id, like the one PostActivation
// posts, no longer finds it while it is being destroyed. Both tree links are cut next, and
// listeners are told and removed last.
ServerObject::~ServerObject()
{
    mContext->EraseObjectId(GetID());

    // Passing false leaves the children alive with a null mParent, so they cannot reach back into
    // this object through it.
    const ChildList* own = GetChildList();
    if (own != nullptr && !own->empty())
        RemoveChildObjects(0, static_cast<int>(own->size()), false);
    delete mChildren.exchange(nullptr, std::memory_order_acq_rel);
    ObjectTreeEditCount::Advance();

    if (ServerObject* parent = GetServerParent()) {
        const int index = parent->GetChildIndex(this);
        // False again: the parent only drops its entry, as this object is already being deleted.
        if (index >= 0)
            parent->RemoveChildObjects(index, 1, false);
        // RemoveChildren has cleared this for a listed child; an object missing from its parent's
        // list still needs it.
        mParent = nullptr;
    }

    NotifyObjectDeleted();
    RemoveAllListeners();
}

// Joins the names from the root down, each after a bar: "A" under a root named "P" gives "|P|A".
// An unnamed root adds nothing, so the same child gives "|A".
std::string ServerObject::GetFullPath()
{
    const char* name = GetName();
    if (name == nullptr)
        name = "";
    if (Object* parent = GetParent())
        return parent->GetFullPath() + "|" + name;
    return *name != '\0' ? std::string("|") + name : std::string();
}

// Builds a readable path from below the ancestor down to this object. It is empty when the
// ancestor is the object itself.
std::string ServerObject::GetDisplayPath(Object* ancestor)
{
    if (ancestor == this)
        return std::string();
    // Stays null when the ancestor is null or not above this object; the path then reaches up to
    // the root.
    Object* stop = nullptr;
    for (Object* object = GetParent(); object != nullptr; object = object->GetParent()) {
        if (object == ancestor) {
            stop = ancestor;
            break;
        }
    }

    std::string result;
    for (Object* object = this; object != nullptr && object != stop; object = object->GetParent()) {
        const char* rawName = object->GetName();
        const std::string name = rawName ? rawName : "";
        if (name == "Object" || name == "Filter Matrix")
            continue;
        // Index names are shown counted from one, with the text of a "Name" child or else of a
        // "Type" child. An object "0" whose name value is "Lead", under "Parts", ends up as
        // "Parts: 1: Lead". An empty name also counts as an index and shows as 1.
        if (IsIndexName(name)) {
            std::string item = IndexNamePlusOne(name);
            Object* nameChild = object->FindChildByName("Name");
            const ParameterValue nameValue = nameChild ? nameChild->GetValue() : ParameterValue();
            if (nameValue.IsString() && *nameValue.GetString() != '\0') {
                item += ": ";
                item += nameValue.GetString();
            } else if (Object* type = object->FindChildByName("Type")) {
                item += ": " + type->GetValueAsText(type->GetValue());
            }
            result = item + ": " + result;
        } else {
            result = name + ": " + result;
        }
    }
    // Each part was added with a trailing ": ", so the last one is cut off; the result is empty
    // when every name was skipped.
    if (result.size() >= 2)
        result.erase(result.size() - 2);
    return result;
}

int ServerObject::GetNumChildren()
{
    const ChildList* list = GetChildList();
    return list ? static_cast<int>(list->size()) : 0;
}

Object* ServerObject::GetChildObject(int index)
{
    const ChildList* list = GetChildList();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()))
        return nullptr;
    return (*list)[static_cast<std::size_t>(index)];
}

// Throws where GetChildObject returns null: here for a negative index or a missing list, and in
// at() for an index past the end.
Object* ServerObject::GetChildAt(int index)
{
    const ChildList* list = GetChildList();
    if (list == nullptr || index < 0)
        throw std::out_of_range("child index out of range");
    return list->at(static_cast<std::size_t>(index));
}

// Returns whether an undo manager took the edit, not whether the edit succeeded; that goes into
// performed. On false, performed is untouched and the caller makes the edit itself. The action is
// created only after a manager with a history is found, so none is left without a taker.
template <class MakeAction>
bool ServerObject::PerformUndoable(MakeAction makeAction, bool& performed)
{
    // The default manager keeps no history: its edits are made directly,
    // as value edits are.
    UndoManagerBase* manager = GetUndoManager();
    if (manager == nullptr || manager == GetDefaultUndoManager())
        return false;
    UndoableAction* action = makeAction();
    if (action == nullptr)
        return false;
    performed = manager->Perform(action, std::string());
    return true;
}

int ServerObject::CreateChildObject(int index, int count, ChangeType changeType)
{
    if (count < 1)
        return 0;
    const int size = GetNumChildren();
    // An index outside the list means appending, not an error.
    if (index < 0 || index > size)
        index = size;
    if (changeType != EDIT)
        return CreateChildObjectsDirectly(index, count);

    bool performed = false;
    // Reports the real growth instead of count: 3 children before and 5 after give 2. A failed
    // action gives 0 and is not retried on the direct path.
    if (PerformUndoable([&] { return CreateChildCreateAction(index, count); }, performed))
        return performed ? std::max(0, GetNumChildren() - size) : 0;
    return CreateChildObjectsDirectly(index, count);
}

bool ServerObject::DeleteChildObject(int index, int count, ChangeType changeType)
{
    // Unlike creation, deletion refuses an index outside the list. A count reaching past the end
    // is allowed, and RemoveChildObjects shortens it.
    if (index < 0 || count < 1 || index >= GetNumChildren())
        return false;
    if (changeType != EDIT)
        return RemoveChildObjects(index, count, true);

    bool performed = false;
    if (PerformUndoable([&] { return CreateChildDeleteAction(index, count); }, performed))
        return performed;
    return RemoveChildObjects(index, count, true);
}

// newPositions[i] is the new index of the child now at i: for children A, B, C the positions {2,
// 0, 1} give B, C, A. Every index must appear exactly once and the size must match the list;
// otherwise nothing changes and nobody is notified.
void ServerObject::RearrangeChildObject(const std::vector<int>& newPositions, ChangeType)
{
    const std::size_t size = newPositions.size();
    std::vector<bool> taken(size, false);
    for (const int position : newPositions) {
        if (position < 0 || static_cast<std::size_t>(position) >= size || taken[static_cast<std::size_t>(position)])
            return;
        taken[static_cast<std::size_t>(position)] = true;
    }

    const ChildList* current = GetChildList();
    if (current == nullptr || current->size() != size)
        return;
    auto rearranged = std::make_unique<ChildList>(size);
    for (std::size_t i = 0; i < size; ++i)
        (*rearranged)[static_cast<std::size_t>(newPositions[i])] = (*current)[i];
    ReplaceChildList(std::move(rearranged));

    HandleChildrenRearranged(newPositions);
    NotifyChildRearranged(newPositions);
}

ValueDescriptor* ServerObject::GetParameterDescriptor()
{
    return ValueDescriptor::GetDummy();
}

// The base class returns the dummy descriptor, so getting it, or null, marks an object that has no
// value of its own.
bool ServerObject::HasValue()
{
    const ValueDescriptor* descriptor = GetParameterDescriptor();
    return descriptor != nullptr && descriptor != ValueDescriptor::GetDummy();
}

void ServerObject::SetValue(const ParameterValue& value, ChangeType changeType)
{
    // An unknown change type is treated as DIRECT. The recursion ends there, since DIRECT is a
    // known type.
    if (!IsKnownChangeType(changeType)) {
        SetValue(value, DIRECT);
        return;
    }
    ValueDescriptor* descriptor = GetParameterDescriptor();
    if (descriptor == nullptr)
        descriptor = ValueDescriptor::GetDummy();

    // Clipping alters the value, so it works on a copy. The comparison below uses the clipped
    // result: a request that clips to the current value makes neither an undo step nor a
    // notification.
    ParameterValue checked(value);
    descriptor->ClipValue(checked);
    if (!descriptor->IsValidValue(checked))
        return;
    if (checked == GetValue())
        return;

    if (changeType != EDIT) {
        SetValueInternal(checked, changeType);
        return;
    }

    UndoManagerBase* manager = GetUndoManager();
    if (!descriptor->AllowUndo() || manager == nullptr || manager == GetDefaultUndoManager()) {
        SetValueInternal(checked, DIRECT);
        return;
    }
    // With a history in use, an edit is dropped without any report when the value is not editable
    // or no performance is active.
    if (IsValueEditable() && IsPerformanceActive()) {
        if (UndoableAction* action = CreateValueChangeAction(checked))
            manager->Perform(action, std::string());
        else
            SetValueInternal(checked, DIRECT);
    }
}

void ServerObject::SetValueByRelativeSteps(int steps, bool coarse, ChangeType changeType)
{
    ValueDescriptor* descriptor = GetParameterDescriptor();
    if (descriptor == nullptr)
        descriptor = ValueDescriptor::GetDummy();
    SetValue(descriptor->ApplyRelativeSteps(GetValue(), steps, coarse), changeType);
}

// Makes the same checks as SetValue but stores nothing; the object and its parent only hear of the
// checked value.
void ServerObject::SuggestValue(const ParameterValue& value)
{
    ValueDescriptor* descriptor = GetParameterDescriptor();
    if (descriptor == nullptr)
        descriptor = ValueDescriptor::GetDummy();
    ParameterValue checked(value);
    descriptor->ClipValue(checked);
    if (!descriptor->IsValidValue(checked) || checked == GetValue())
        return;
    ValueSuggested(checked);
    if (ServerObject* parent = GetServerParent())
        parent->ChildValueSuggested(this, checked);
}

// False can mean that the object is not storable, that the action failed or that the direct read
// failed. A failed action is not followed by a direct read.
bool ServerObject::ReadFromBufferAsEditTransaction(const std::string& buffer)
{
    if (!IsStorable())
        return false;
    bool performed = false;
    if (PerformUndoable([&] { return CreateReadFromBufferAction(buffer); }, performed))
        return performed;
    return ReadFromBuffer(buffer);
}

bool ServerObject::HasDefaultSettings()
{
    return DefaultsManager::GetInstance()->HasDefaultSettings(*this);
}

bool ServerObject::WriteAsDefaults()
{
    return DefaultsManager::GetInstance()->WriteAsDefaults(*this);
}

bool ServerObject::RecallDefaultSettings()
{
    return DefaultsManager::GetInstance()->RecallDefaultSettings(*this);
}

bool ServerObject::RecallDefaultSettingsAsEditTransaction()
{
    if (!IsStorable())
        return false;
    bool performed = false;
    if (PerformUndoable([&] { return CreateRecallDefaultSettingsAction(); }, performed))
        return performed;
    return RecallDefaultSettings();
}

// Works in two passes: first the direct children that can modulate, then the targets inside
// container children. It descends only into children without a value that share this object's
// modulation context, so a subtree with a different context is left out.
void ServerObject::CollectModulationTargets(std::vector<ObjectReference>& targets)
{
    const int count = GetNumChildren();
    if (count == 0)
        return;
    for (int i = 0; i < count; ++i) {
        Object* child = GetChildObject(i);
        if (child != nullptr && child->CanModulate())
            targets.emplace_back(child);
    }
    ModulationContext* own = GetModulationContext();
    for (int i = 0; i < count; ++i) {
        auto* child = dynamic_cast<ServerObject*>(GetChildObject(i));
        if (child != nullptr && !child->HasValue() && child->GetModulationContext() == own)
            child->CollectModulationTargets(targets);
    }
}

std::string ServerObject::GetValueAsText(const ParameterValue& value)
{
    const ValueDescriptor* descriptor = GetParameterDescriptor();
    return (descriptor ? descriptor : ValueDescriptor::GetDummy())->ConvertValueToText(value);
}

// The nearest ancestor that overrides this decides. Without one, the root gives the default
// manager, which SetValue and PerformUndoable treat as having no history.
UndoManagerBase* ServerObject::GetUndoManager()
{
    if (Object* parent = GetParent())
        return parent->GetUndoManager();
    return GetDefaultUndoManager();
}

// Expects a value that SetValue has already checked. The parent is told before the object's own
// listeners, both ahead of the change and after it, so listeners find the parent's handling done.
void ServerObject::SetValueInternal(ParameterValue& value, ChangeType changeType)
{
    if (Object* parent = GetParent())
        parent->HandleChildValueAboutToChange(this, value);
    NotifyValueAboutToChange();

    // A value the subrate does not use is written here even when the tree itself may not be
    // modified directly.
    if (CanModifyDirectly() || !IsValueUsedBySubrate()) {
        ApplyValue(value);
    } else {
        const ParameterValue stored(value);
        // The task refers to a local by reference, which holds only because this call waits for
        // the task to finish.
        mContext->GetSubrateTransactionFifo().ExecuteAndWait([this, &stored] { ApplyValue(stored); });
    }

    if (Object* parent = GetParent())
        parent->HandleChildValueChanged(this, changeType);
    // Must be declared before the notification, as the scope has to cover the listeners' calls.
    const ValueChangeNoticeScope notice(changeType);
    NotifyValueChanged();
}

void ServerObject::RemoveChildren(int index, int count, bool deleteChildren)
{
    const ChildList* current = GetChildList();
    const int size = current ? static_cast<int>(current->size()) : 0;
    if (index < 0 || index >= size || count < 1)
        return;
    count = std::min(count, size - index);

    const auto first = current->begin() + index;
    const auto last = first + count;
    // Copied out before the swap, because the loop below needs these children after they have left
    // the published list.
    const ChildList removed(first, last);
    auto remaining = std::make_unique<ChildList>();
    remaining->reserve(static_cast<std::size_t>(size - count));
    remaining->insert(remaining->end(), current->begin(), first);
    remaining->insert(remaining->end(), last, current->end());

    std::unique_ptr<ChildList> old = ReplaceChildList(std::move(remaining));
    // Runs after the swap, so no child is deleted while the published list still points to it.
    for (Object* child : removed) {
        child->mParent = nullptr;
        if (deleteChildren)
            delete child;
    }
}

// This and the notification methods below forward to state obtained from the context, so the
// object keeps no depth, publisher, mutex or cleanup set here.
int ServerObject::AdjustNotificationDepth(int delta)
{
    return mContext->GetNotificationState().AdjustNotificationDepth(delta);
}

int ServerObject::GetNotificationDepth()
{
    return mContext->GetNotificationState().GetNotificationDepth();
}

Object::Listener* ServerObject::GetNotificationPublisher()
{
    return mContext->GetNotificationState().GetNotificationPublisher();
}

Object::Listener* ServerObject::AcquireNotificationPublisher()
{
    return mContext->GetNotificationState().AcquireNotificationPublisher();
}

void ServerObject::ReleaseNotificationPublisher()
{
    mContext->GetNotificationState().ReleasePublisherCall();
}

std::mutex* ServerObject::GetMutex()
{
    return &mContext->GetNotificationState().GetMutex();
}

std::set<Object*>& ServerObject::GetListenerCleanupSet()
{
    return mContext->GetNotificationState().GetListenerCleanupSet();
}

// Matches children by name, not by position. Source children without a counterpart here are
// skipped, and nothing is created or deleted. This base version copies no value itself; it only
// walks down, leaving the copying to overrides.
void ServerObject::CopyFrom(Object* source)
{
    if (source == nullptr || source == this)
        return;
    const int count = source->GetNumChildren();
    for (int i = 0; i < count; ++i) {
        Object* sourceChild = source->GetChildObject(i);
        if (sourceChild == nullptr)
            continue;
        if (auto* own = dynamic_cast<ServerObject*>(FindChildByName(sourceChild->GetName())))
            own->CopyFrom(sourceChild);
    }
}

void ServerObject::ActivateChildObject(int) {}

// Reports that no child was created, which CreateChildObject passes on to its caller.
int ServerObject::CreateChildObjectsDirectly(int, int)
{
    return 0;
}

float ServerObject::GetModulatedValue(Object* parameter, SoundingVoiceVector* voices, int lane)
{
    if (parameter == nullptr)
        return 0.0f;
    const ValueDescriptor* descriptor = parameter->GetParameterDescriptor();
    return descriptor ? descriptor->GetModulatedControlPosition(parameter, voices, lane) : 0.0f;
}

// Like the similar queries below, this climbs until an ancestor's override answers; a root without
// one gives the fallback, here null.
ProgramPatch* ServerObject::GetProgramPatch()
{
    ServerObject* parent = GetServerParent();
    return parent ? parent->GetProgramPatch() : nullptr;
}

Performance* ServerObject::GetPerformance()
{
    ServerObject* parent = GetServerParent();
    return parent ? parent->GetPerformance() : nullptr;
}

// A root without an override simply runs the task with nothing paused, and ignores an empty one.
void ServerObject::PauseSubrateWhileRunningTask(const std::function<void()>& task)
{
    if (ServerObject* parent = GetServerParent())
        parent->PauseSubrateWhileRunningTask(task);
    else if (task)
        task();
}

bool ServerObject::IsPerformanceActive()
{
    ServerObject* parent = GetServerParent();
    return parent ? parent->IsPerformanceActive() : false;
}

// An object with no parent answers true, so a detached tree is edited at once without the queue.
bool ServerObject::CanModifyDirectly()
{
    ServerObject* parent = GetServerParent();
    return parent ? parent->CanModifyDirectly() : true;
}

void ServerObject::AdjustSubratePauseCount(int delta)
{
    if (ServerObject* parent = GetServerParent())
        parent->AdjustSubratePauseCount(delta);
}

ModulationContext* ServerObject::GetModulationContext()
{
    ServerObject* parent = GetServerParent();
    return parent ? parent->GetModulationContext() : nullptr;
}

UndoableAction* ServerObject::CreateValueChangeAction(const ParameterValue& newValue)
{
    return new ValueChangeAction(this, newValue);
}

UndoableAction* ServerObject::CreateChildCreateAction(int index, int count)
{
    return new ChildCreateAction(this, index, count);
}

UndoableAction* ServerObject::CreateChildDeleteAction(int index, int count)
{
    return new ChildDeleteAction(this, index, count);
}

UndoableAction* ServerObject::CreateReadFromBufferAction(const std::string& buffer)
{
    return new ReadFromBufferAction(this, buffer);
}

UndoableAction* ServerObject::CreateRecallDefaultSettingsAction()
{
    return new RecallDefaultSettingsAction(this);
}

bool ServerObject::AddChildObjects(
    Object* const* children, int count, int index, const std::function<void()>& beforeNotify)
{
    if (children == nullptr || count < 1)
        return false;
    // Checks the whole array before touching any child, so a null entry leaves the tree as it was.
    for (int i = 0; i < count; ++i) {
        if (children[i] == nullptr)
            return false;
    }
    // Set before the list is published, so a reader that reaches a child through the new list
    // already finds its parent.
    for (int i = 0; i < count; ++i)
        children[i]->mParent = this;

    const ChildList* current = GetChildList();
    auto grown = std::make_unique<ChildList>();
    if (current == nullptr) {
        index = 0;
    } else {
        const int size = static_cast<int>(current->size());
        // A negative index, or one at or past the end, appends.
        if (index < 0 || index >= size)
            index = size;
        grown->reserve(current->size() + static_cast<std::size_t>(count));
        grown->assign(current->begin(), current->end());
    }
    grown->insert(grown->begin() + index, children, children + count);

    std::unique_ptr<ChildList> old;
    if (CanModifyDirectly()) {
        old.reset(mChildren.exchange(grown.release(), std::memory_order_acq_rel));
        ObjectTreeEditCount::Advance();
        if (IsPerformanceActive())
            PostActivation(index, count);
    } else {
        mContext->GetSubrateTransactionFifo().ExecuteAndWait([&] {
            // Swap and activation share one task, so no separately queued transaction can run
            // between them.
            old.reset(mChildren.exchange(grown.release(), std::memory_order_acq_rel));
            ObjectTreeEditCount::Advance();
            for (int i = index; i < index + count; ++i)
                ActivateChildObject(i);
        });
    }
    // Frees the old list after the swap, outside the queued task and before any handler runs.
    old.reset();

    // At this point the children are in the tree but no handler or listener knows of them yet.
    if (beforeNotify)
        beforeNotify();
    HandleChildrenAdded(index, count);
    NotifyChildAdded(index, count);
    return true;
}

void ServerObject::PostActivation(int index, int count)
{
    TaskQueue* engineQueue = mContext->GetComponent<TaskQueue>();
    if (engineQueue == nullptr) {
        // No engine task thread in this program: nothing runs the audio side
        // either, so the children start here.
        for (int i = index; i < index + count; ++i)
            ActivateChildObject(i);
        return;
    }
    // The task may run after this object is gone: it finds the object again
    // by id, under the object-tree lock like every edit.
    Context* context = mContext;
    const ObjectId id = GetID();
    engineQueue->Post(
        [context, id, index, count] {
            ObjectTreeLock::WriteGuard treeLock(context->GetObjectTreeLock());
            ServerObject* object = context->FindObject(id);
            if (object == nullptr)
                return;
            // The child count is read again on every pass, since children may have been removed
            // after the task was posted; indices past the end are left out.
            for (int i = index; i < index + count && i < object->GetNumChildren(); ++i)
                object->ActivateChildObject(i);
        },
        false);
}

// HandleChildAboutToBeRemoved still finds the children in place. The later handler and the
// listeners run once they are gone, and deleted if so asked, so they receive only index and count.
bool ServerObject::RemoveChildObjects(int index, int count, bool deleteChildren)
{
    const int size = GetNumChildren();
    if (count < 1 || index < 0 || index >= size)
        return false;
    // With 5 children, index 3 and count 10 this gives 2, so handlers and listeners get the number
    // really removed.
    count = std::min(count, size - index);
    HandleChildAboutToBeRemoved(index, count);
    RemoveChildren(index, count, deleteChildren);
    HandleChildrenRemoved(index, count);
    NotifyChildRemoved(index, count);
    return true;
}

// The old child is detached but not deleted: CopyFrom and the final notification still read or
// receive it, and freeing it is left to others.
bool ServerObject::ReplaceChildObject(
    int index, Object* newChild, bool copyFrom, bool, const std::function<void()>& beforeNotify)
{
    Object* oldChild = GetChildObject(index);
    if (oldChild == nullptr || newChild == nullptr)
        return false;
    NotifyChildAboutToChange(index, oldChild);

    // Overwrites one slot of the published list instead of swapping in a new list, as the size
    // does not change.
    RunOrPostTask([this, index, newChild] {
        ChildList* list = mChildren.load(std::memory_order_acquire);
        if (list != nullptr && index < static_cast<int>(list->size()))
            (*list)[static_cast<std::size_t>(index)] = newChild;
        ObjectTreeEditCount::Advance();
    });
    newChild->mParent = this;
    oldChild->mParent = nullptr;

    if (copyFrom) {
        if (auto* copying = dynamic_cast<ServerObject*>(newChild))
            copying->CopyFrom(oldChild);
    }
    if (beforeNotify)
        beforeNotify();
    NotifyChildChanged(index, oldChild);
    return true;
}

// Hands the previous list back, so that the caller frees it after the swap and not inside the
// task. The new list then belongs to mChildren until a later swap or the destructor takes it out.
std::unique_ptr<ServerObject::ChildList> ServerObject::ReplaceChildList(std::unique_ptr<ChildList> newList)
{
    std::unique_ptr<ChildList> old;
    RunOrPostTask([&] {
        old.reset(mChildren.exchange(newList.release(), std::memory_order_acq_rel));
        ObjectTreeEditCount::Advance();
    });
    return old;
}

// Callers capture locals by reference, so the task must have finished on either path when this
// returns.
void ServerObject::RunOrPostTask(const std::function<void()>& task)
{
    if (CanModifyDirectly())
        task();
    else
        mContext->GetSubrateTransactionFifo().ExecuteAndWait(task);
}

// True means that the edit was queued or was not needed, not that the value has been set: SetValue
// makes its own checks when the task runs.
bool ServerObject::SetValueAsEditTransaction(const ParameterValue& value, ChangeType changeType)
{
    SubrateTaskQueue& queue = mContext->GetSubrateTaskQueue();
    if (queue.IsAudioPostThread()) {
        // The value is held inline here so that capturing it does not allocate on the audio
        // thread. A text that is too long returns false and nothing is queued.
        AudioValueEdit edit;
        if (!edit.Capture(this, value, changeType))
            return false;
        return queue.PostFromAudio(mId, [edit] { edit.Apply(); });
    }
    // Saves a task for an unchanged value. The audio branch goes without this test, and SetValue
    // drops an equal value there later.
    if (value == GetValue())
        return true;
    // The value is captured by copy, because the caller's reference may be gone by the time the
    // task runs.
    return queue.PostForOwnerId(GetID(), [this, value, changeType] { SetValue(value, changeType); });
}

} // namespace Quorvane
