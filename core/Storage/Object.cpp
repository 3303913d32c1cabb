/*
 * Supplies the default behaviour of a node in the object tree and the machinery that tells its
 * listeners about changes. Lookups by name and path walk the tree through the child and parent
 * accessors, while value conversions go to the object's descriptor or a dummy one. The Notify
 * methods go through Deliver, which raises the notification depth, calls the listeners one by one
 * with the object's mutex released, and then the publisher if there is one. A removal during a
 * delivery only nulls the list entry; the end of the outermost delivery compacts the lists noted
 * in the cleanup set.
 */
#include "Storage/Object.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "Storage/ObjectTreeEditCount.h"
#include "Storage/ValueDescriptor.h"

namespace Quorvane {

namespace {

// Signalled when a listener call ends that a RemoveListenerAndWait waits for
// (any object's: waiters check their own condition again).
std::condition_variable_any& ListenerCallEnded()
{
    static std::condition_variable_any ended;
    return ended;
}

} // namespace

Object::~Object()
{
    // Frees the list alone; the listeners in it belong to others.
    delete mListeners;
}

const char* Object::GetStorageTypeName()
{
    return "Unknown";
}

int Object::GetStorageVersion()
{
    return 0;
}

ZarnProtocolMessage::ObjectInfo* Object::GetObjectInfo()
{
    return nullptr;
}

void Object::SetObjectInfo(const ZarnProtocolMessage::ObjectInfo&) {}

bool Object::IsStorable()
{
    return false;
}

bool Object::ReadFromBuffer(const std::string&)
{
    return false;
}

bool Object::WriteToBuffer(std::string&)
{
    return false;
}

void Object::WriteToStream(CodedStreamOutput&) {}

bool Object::ReadFromStream(CodedStreamInput&)
{
    return false;
}

std::string Object::DebugString()
{
    return std::string();
}

bool Object::HasDefaultSettings()
{
    return false;
}

bool Object::WriteAsDefaults()
{
    return false;
}

bool Object::RecallDefaultSettings()
{
    return false;
}

void Object::AddExtraPayloads(ZarnProtocolMessage::FileInfo&) {}

bool Object::CheckExtraPayload(const ZarnProtocolMessage::FileInfo&, int)
{
    return true;
}

bool Object::ReadExtraPayload(CodedStreamInput&, const ZarnProtocolMessage::PayloadInfo&)
{
    // Reports success without taking anything from the stream.
    return true;
}

void Object::WriteExtraPayloads(CodedStreamOutput&) {}

std::uint64_t Object::GetID()
{
    return mId;
}

Object* Object::GetParent()
{
    return mParent;
}

std::int64_t Object::GetDatabaseRowId()
{
    return 0;
}

Uuid Object::GetCopiedFromDatabaseUuid()
{
    return Uuid();
}

std::int64_t Object::GetCopiedFromDatabaseRowId()
{
    return 0;
}

void Object::SetCopiedFromDatabaseUuid(const Uuid&) {}

ObjectReference Object::GetReferencedObject()
{
    return ObjectReference(this);
}

Object* Object::FindChildByName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const int count = GetNumChildren();
    // Empty child positions and children without a name are passed over; among equal names the
    // lowest index wins.
    for (int i = 0; i < count; ++i) {
        Object* child = GetChildObject(i);
        if (child == nullptr)
            continue;
        const char* childName = child->GetName();
        if (childName != nullptr && std::strcmp(childName, name) == 0)
            return child;
    }
    return nullptr;
}

Object* Object::FindObjectByPath(const char* path)
{
    Object* current = this;
    if (path == nullptr)
        return current;
    const char* p = path;
    std::string piece;
    // From this object, "..|A||B" goes to the parent, to its child A, skips the empty piece and
    // goes on to B. A step that finds nothing makes current null, which ends the walk and is
    // returned. A null or empty path yields the object itself.
    while (*p != '\0' && current != nullptr) {
        const char* end = std::strchr(p, '|');
        const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (length > 0) {
            piece.assign(p, length);
            current = piece == ".." ? current->GetParent() : current->FindChildByName(piece.c_str());
        }
        p += length;
        if (*p == '|')
            ++p;
    }
    return current;
}

int Object::GetChildIndex(const Object* child)
{
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (GetChildObject(i) == child)
            return i;
    }
    return -1;
}

int Object::GetChildIndexByName(const char* name)
{
    if (name == nullptr)
        return -1;
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        Object* child = GetChildObject(i);
        if (child == nullptr)
            continue;
        const char* childName = child->GetName();
        if (childName != nullptr && std::strcmp(childName, name) == 0)
            return i;
    }
    return -1;
}

bool Object::CanCreateChildObject()
{
    return false;
}

// The base keeps no count: taking and releasing references does nothing, and GetReferenceCount
// reports 0.
void Object::AddReference() {}

void Object::Release() {}

int Object::GetReferenceCount()
{
    return 0;
}

void Object::AddListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    std::mutex* mutex = GetMutex();
    // An object without a mutex gets an empty lock that holds nothing, so the same code serves
    // both cases.
    std::unique_lock<std::mutex> lock =
        mutex != nullptr ? std::unique_lock<std::mutex>(*mutex) : std::unique_lock<std::mutex>();
    AddListenerHeld(listener);
}

void Object::RemoveListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    std::mutex* mutex = GetMutex();
    std::unique_lock<std::mutex> lock =
        mutex != nullptr ? std::unique_lock<std::mutex>(*mutex) : std::unique_lock<std::mutex>();
    RemoveListenerHeld(listener);
}

void Object::AddListenerHeld(Listener* listener)
{
    if (mListeners == nullptr)
        mListeners = new std::vector<Listener*>();
    // A listener is listed once however often it is added, so a single removal is enough.
    if (std::find(mListeners->begin(), mListeners->end(), listener) == mListeners->end())
        mListeners->push_back(listener);
}

void Object::RemoveListenerHeld(Listener* listener)
{
    if (mListeners == nullptr)
        return;
    const auto found = std::find(mListeners->begin(), mListeners->end(), listener);
    if (found == mListeners->end())
        return;
    // During a delivery, erasing would shift the later entries under the index Deliver is using
    // and make it skip a listener. The entry is nulled instead and the object noted for
    // compaction. The depth covers the whole context, so a delivery on another object has the same
    // effect.
    if (GetNotificationDepth() < 1) {
        mListeners->erase(found);
    } else {
        *found = nullptr;
        GetListenerCleanupSet().insert(this);
    }
}

void Object::RemoveListenerAndWait(Listener* listener)
{
    // The base removal: a subclass whose RemoveListener waits calls this.
    Object::RemoveListener(listener);
    std::mutex* mutex = GetMutex();
    if (listener == nullptr || mutex == nullptr)
        return;
    const std::thread::id self = std::this_thread::get_id();
    // Calls on the calling thread are left out: a listener that removes itself from inside its own
    // callback would otherwise wait for itself to return.
    auto running = [&] {
        for (const RunningCall* call = mRunningCalls; call != nullptr; call = call->next)
            if (call->listener == listener && call->thread != self)
                return true;
        return false;
    };
    std::unique_lock<std::mutex> lock(*mutex);
    // The condition is shared by all objects, so a wake-up may concern another one and the list of
    // running calls is searched again. Waiting releases the mutex, which the delivering thread
    // needs to take its record out of that list.
    while (running()) {
        // Changed under the mutex, as is its reading in Deliver, so a call that ends after this
        // point sees the waiter and signals.
        ++mRemovalWaiters;
        ListenerCallEnded().wait(lock);
        --mRemovalWaiters;
    }
}

void Object::RemoveAllListeners()
{
    std::mutex* mutex = GetMutex();
    std::unique_lock<std::mutex> lock =
        mutex != nullptr ? std::unique_lock<std::mutex>(*mutex) : std::unique_lock<std::mutex>();
    if (mListeners != nullptr) {
        // As with a single removal, a running delivery needs the list to keep its length, so the
        // entries are nulled and not cleared.
        if (GetNotificationDepth() > 0)
            std::fill(mListeners->begin(), mListeners->end(), nullptr);
        else
            mListeners->clear();
    }
    // Whatever is compacted later must not touch this object any more.
    GetListenerCleanupSet().erase(this);
}

void Object::CompactListeners()
{
    // The remaining listeners keep their order, and so the order in which they are called.
    if (mListeners != nullptr)
        mListeners->erase(std::remove(mListeners->begin(), mListeners->end(), nullptr), mListeners->end());
}

void Object::HandleChildValueAboutToChange(Object*, ParameterValue&) {}

void Object::HandleChildValueChanged(Object*, ChangeType) {}

void Object::HandleChildrenAdded(int, int) {}

void Object::HandleChildAboutToBeRemoved(int, int) {}

void Object::HandleChildrenRemoved(int, int) {}

void Object::HandleChildrenRearranged(const std::vector<int>&) {}

void Object::SetEnabled(bool enabled)
{
    // Setting the state the object already has notifies nobody.
    if (mEnabled.load(std::memory_order_relaxed) == enabled)
        return;
    mEnabled.store(enabled, std::memory_order_relaxed);
    NotifyEnablementChanged();
}

void Object::Rename(const char* name)
{
    if (name == nullptr)
        name = "";
    const char* current = GetName();
    // An unchanged name neither advances the edit count nor reaches the listeners, so callers may
    // rename whole ranges of children at little cost. A null name counts as the empty one.
    if (current != nullptr && std::strcmp(current, name) == 0)
        return;
    // The name and the edit count are both updated before the listeners run, so a callback that
    // reads them finds the new state.
    SetName(name);
    ObjectTreeEditCount::Advance();
    NotifyRenamed();
}

// The delivery of one notification; see ObjectListener for what callbacks may
// do. The depth counts deliveries over the whole context, so entries nulled
// by RemoveListener during any delivery are compacted only when the
// outermost one ends.
template <class CallSlot>
void Object::Deliver(CallSlot callSlot)
{
    std::mutex* mutex = GetMutex();
    std::unique_lock<std::mutex> lock =
        mutex != nullptr ? std::unique_lock<std::mutex>(*mutex) : std::unique_lock<std::mutex>();

    // Raised before the first callback, so that a removal made from within one nulls its entry and
    // leaves the list's length alone.
    AdjustNotificationDepth(+1);

    // Ends the delivery also when a callback throws: the depth must come
    // down and the nulled entries must go.
    struct Finish {
        Object& object;
        std::unique_lock<std::mutex>& lock;
        std::mutex* mutex;
        ~Finish()
        {
            // A callback that threw has left the mutex released. It is taken again here because
            // the list and the depth are changed below; finish is declared after lock and is
            // therefore destroyed before it.
            if (mutex && !lock.owns_lock())
                lock.lock();
            object.AdjustNotificationDepth(-1);
            if (object.GetNotificationDepth() == 0) {
                std::set<Object*>& cleanup = object.GetListenerCleanupSet();
                // The set may hold other objects than this one, since listeners can be removed
                // from any object while a delivery runs.
                for (Object* dirty : cleanup)
                    dirty->CompactListeners();
                cleanup.clear();
            }
        }
    } finish{*this, lock, mutex};

    // The mutex is not recursive and AddListener and RemoveListener take it, so a callback using
    // them on this object would deadlock if it were still held.
    auto callUnlocked = [&](Listener* listener) {
        if (mutex)
            lock.unlock();
        callSlot(listener);
        if (mutex)
            lock.lock();
    };

    // A listener's call, recorded while it runs so that a waiting removal
    // on another thread can tell when it has returned.
    auto callListener = [&](Listener* listener) {
        // Without a mutex no record is kept; RemoveListenerAndWait does not wait for such objects
        // either.
        if (mutex == nullptr) {
            callSlot(listener);
            return;
        }
        struct Record {
            Object& object;
            std::unique_lock<std::mutex>& lock;
            RunningCall call;
            ~Record()
            {
                if (!lock.owns_lock())
                    lock.lock();
                // Records live on the stacks of the delivering threads and calls may end in any
                // order, so this one is searched for and not assumed to be at the head. It must be
                // unlinked before its stack frame goes.
                for (RunningCall** link = &object.mRunningCalls; *link != nullptr; link = &(*link)->next) {
                    if (*link == &call) {
                        *link = call.next;
                        break;
                    }
                }
                // Notified with the mutex held, after the unlinking, so a woken waiter no longer
                // finds this call.
                if (object.mRemovalWaiters > 0)
                    ListenerCallEnded().notify_all();
            }
        } record{*this, lock, {listener, std::this_thread::get_id(), mRunningCalls}};
        // Linked while the mutex is still held: a removal on another thread either nulls the entry
        // before it is read or finds the call recorded here.
        mRunningCalls = &record.call;
        callUnlocked(listener);
    };

    if (mListeners != nullptr) {
        // The count is taken once, so a listener added by a callback waits for the next
        // notification: with two listed and a third added meanwhile, only indexes 0 and 1 are
        // called.
        const std::size_t count = mListeners->size();
        for (std::size_t i = 0; i < count; ++i) {
            // The list may have grown or been nulled meanwhile, never shrunk.
            if (mListeners == nullptr || i >= mListeners->size())
                break;
            // Read anew through mListeners on each pass, since an addition during a callback may
            // have moved the vector's storage.
            Listener* listener = (*mListeners)[i];
            if (listener != nullptr)
                callListener(listener);
        }
    }

    if (!IsPublished())
        return;
    // The publisher comes after the listeners and is called without a record, so
    // RemoveListenerAndWait does not wait for it; its own acquire and release keep track of the
    // call.
    if (Listener* publisher = AcquireNotificationPublisher()) {
        // Counted as running until the call returns, also when it throws:
        // the server deletes a publisher only once no call is running.
        struct ReleasePublisher {
            Object& object;
            ~ReleasePublisher() { object.ReleaseNotificationPublisher(); }
        } release{*this};
        callUnlocked(publisher);
    }
}

void Object::NotifyObjectDeleted()
{
    // Like the other Notify methods, this one only picks the Listener callback and its arguments;
    // locking, order and clean-up are left to Deliver.
    Deliver([this](Listener* l) { l->ObjectDeleted(this); });
}

void Object::NotifyEnablementChanged()
{
    Deliver([this](Listener* l) { l->ObjectEnablementChanged(this); });
}

void Object::NotifyRenamed()
{
    Deliver([this](Listener* l) { l->ObjectRenamed(this); });
}

void Object::NotifyValueAboutToChange()
{
    Deliver([this](Listener* l) { l->ObjectValueAboutToChange(this); });
}

void Object::NotifyValueChanged()
{
    Deliver([this](Listener* l) { l->ObjectValueChanged(this); });
}

void Object::NotifyValueDescriptorReassigned()
{
    Deliver([this](Listener* l) { l->ObjectValueDescriptorReassigned(this); });
}

void Object::NotifyObjectInfoChanged()
{
    Deliver([this](Listener* l) { l->ObjectInfoChanged(this); });
}

void Object::NotifyDatabaseIdChanged()
{
    Deliver([this](Listener* l) { l->ObjectDatabaseIdChanged(this); });
}

void Object::NotifyRecallStarted()
{
    Deliver([this](Listener* l) { l->ObjectRecallStarted(this); });
}

void Object::NotifyRecallCompleted()
{
    Deliver([this](Listener* l) { l->ObjectRecallCompleted(this); });
}

void Object::NotifyChildAboutToChange(int index, Object* child)
{
    Deliver([this, index, child](Listener* l) { l->ChildAboutToChange(this, index, child); });
}

void Object::NotifyChildChanged(int index, Object* child)
{
    Deliver([this, index, child](Listener* l) { l->ChildChanged(this, index, child); });
}

void Object::NotifyChildAdded(int index, int count)
{
    Deliver([this, index, count](Listener* l) { l->ChildAdded(this, index, count); });
}

void Object::NotifyChildRemoved(int index, int count)
{
    Deliver([this, index, count](Listener* l) { l->ChildRemoved(this, index, count); });
}

void Object::NotifyChildRearranged(const std::vector<int>& newPositions)
{
    // A copy: the caller's vector may change while listeners run.
    const std::vector<int> copy(newPositions);
    Deliver([this, &copy](Listener* l) { l->ChildRearranged(this, copy); });
}

void Object::MarkPublished()
{
    for (Object* object = this; object != nullptr; object = object->GetParent()) {
        // Stops at the first object already marked, relying on the call that marked it to have
        // gone on to its ancestors. Repeated calls in a published branch therefore end at once.
        if (object->mPublished.exchange(true, std::memory_order_acq_rel))
            break;
    }
}

Object* Object::FindStorableAncestor()
{
    // The search starts with the object itself, so a storable object is its own answer.
    for (Object* object = this; object != nullptr; object = object->GetParent()) {
        if (object->IsStorable())
            return object;
    }
    return nullptr;
}

Uuid Object::GetSourceDatabaseUuid()
{
    // Row id 0 stands for an object without a database row of its own; the database it was copied
    // from is then given.
    return GetDatabaseRowId() != 0 ? GetDatabaseUuid() : GetCopiedFromDatabaseUuid();
}

const ValueDescriptor& Object::Descriptor()
{
    const ValueDescriptor* descriptor = GetParameterDescriptor();
    // The dummy stands in for a missing descriptor, so the methods below that forward to it need
    // no null check.
    return descriptor ? *descriptor : *ValueDescriptor::GetDummy();
}

void Object::SetValueFromStorage(const ParameterValue& storedValue)
{
    // The stored form is converted first and then takes the ordinary SetValue path;
    // GetValueForStorage does the reverse conversion.
    SetValue(Descriptor().ConvertValueFromStorage(storedValue), DIRECT);
}

ParameterValue Object::GetValueForStorage()
{
    return Descriptor().ConvertValueToStorage(GetValue());
}

ParameterValue Object::GetMinimumValue()
{
    return Descriptor().GetMinimumValue();
}

ParameterValue Object::GetMaximumValue()
{
    return Descriptor().GetMaximumValue();
}

bool Object::IsValidValue(const ParameterValue& value)
{
    return Descriptor().IsValidValue(value);
}

bool Object::CanModulate()
{
    return Descriptor().CanModulate();
}

ParameterValue Object::ConvertTextToValue(const std::string& text)
{
    return Descriptor().ConvertTextToValue(text);
}

std::string Object::GetValueTextWithUnit(const ParameterValue& value)
{
    std::string text = GetValueAsText(value);
    const std::string unit = Descriptor().GetUnitText();
    if (!unit.empty()) {
        // A unit is set off by a space except for the percent sign: "50" becomes "50 Hz" but
        // "50%". Without a unit the text stays as it is.
        if (unit != "%")
            text += ' ';
        text += unit;
    }
    return text;
}

std::string Object::GetValueText(bool withUnit)
{
    const ParameterValue value = GetValue();
    return withUnit ? GetValueTextWithUnit(value) : GetValueAsText(value);
}

} // namespace Quorvane
