/*
 * Implements a set of velocity zones whose concrete class is supplied at run time by a
 * process-wide factory. Store and Recall move the set to and from its message, while
 * CopyFromDatabase looks at the row's data type and either recalls a whole set or builds one zone
 * around a single multisample. Both loading paths replace the zone list and then recompute the
 * cached loadable flag that other threads read. The factory slot has its own mutex, separate from
 * the object-tree lock.
 */
#include "Database/MultiSampleSet.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Storage/UndoManagerBase.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

constexpr int kMultiSampleSetDataTypes[] = {Db::DATA_TYPE_MULTISAMPLE_SET, Db::DATA_TYPE_MULTISAMPLE, 0};

struct ZoneFactorySlot {
    std::mutex mutex;
    MultiSampleSetZoneFactory factory;
};

ZoneFactorySlot& GetZoneFactorySlot()
{
    // A function-local static is built on first use, so a factory installed during static
    // initialisation still finds a constructed mutex.
    static ZoneFactorySlot slot;
    return slot;
}

// Returns a copy so that the factory runs outside the lock. The mutex is not recursive, so a
// factory that called HasZoneFactory while it was held would deadlock.
MultiSampleSetZoneFactory GetZoneFactory()
{
    ZoneFactorySlot& slot = GetZoneFactorySlot();
    std::lock_guard lock(slot.mutex);
    return slot.factory;
}

} // namespace

MultiSampleSet::VelocityLayers::VelocityLayers() : DynamicSizeObjectGroupBase("Velocity Layers") {}

bool MultiSampleSet::VelocityLayers::CanCreateChildObject()
{
    return HasZoneFactory() && DynamicSizeObjectGroupBase::CanCreateChildObject();
}

// Checks the factory again although CanCreateChildObject already did, because it may have been
// removed in between and LoadMultiSample calls this directly. The new object is not yet in the
// list; whoever calls this must add or delete it.
Object* MultiSampleSet::VelocityLayers::CreateChild(int index)
{
    const MultiSampleSetZoneFactory factory = GetZoneFactory();
    if (!factory)
        return nullptr;
    MultiSampleSetZone* zone = factory(*this, index);
    if (zone == nullptr)
        return nullptr;
    Object& object = zone->GetZoneObject();
    object.SetName(GetDynamicChildName(index));
    return &object;
}

MultiSampleSetZone* MultiSampleSet::VelocityLayers::GetZone(int index)
{
    if (index < 0 || index >= GetNumChildren())
        return nullptr;
    return dynamic_cast<MultiSampleSetZone*>(GetChildObject(index));
}

MultiSampleSet::MultiSampleSet(const char* name)
    : TypedStorableObjectBase<ZarnProtocolMessage::MultiSampleSet, DatabaseObject<ServerObject>>(name)
{
    AddParameter(&mName, "Name", const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString),
                 ParameterValue("Unnamed"));
    AddChildObject(&mVelocityLayers);
}

const int* MultiSampleSet::GetDatabaseTypes()
{
    return kMultiSampleSetDataTypes;
}

void MultiSampleSet::Store(ZarnProtocolMessage::MultiSampleSet& message) const
{
    // The accessors used below are not const, hence the cast; nothing in the set is modified here.
    MultiSampleSet& self = const_cast<MultiSampleSet&>(*this);
    const ParameterValue name = self.mName.GetValueForStorage();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    message.clear_velocity_zone();
    const int count = self.mVelocityLayers.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        ZarnProtocolMessage::MultiSampleSet::VelocityZone* entry = message.add_velocity_zone();
        // A child that is no zone keeps its place with an empty entry.
        if (const MultiSampleSetZone* zone = self.mVelocityLayers.GetZone(i))
            zone->StoreZone(*entry);
    }
    message.clear_copied_from_uuid();
    GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
}

void MultiSampleSet::Recall(const ZarnProtocolMessage::MultiSampleSet& message)
{
    mName.SetValueFromStorage(ParameterValue(message.name()));

    // Old zones go first, so the new ones start at index 0 and zone i lines up with entry i in the
    // loop below.
    const int zones = mVelocityLayers.GetNumChildren();
    if (zones > 0)
        mVelocityLayers.DeleteChildObject(0, zones, DIRECT);
    const int entries = message.velocity_zone_size();
    if (entries > 0) {
        const int created = HasZoneFactory() ? mVelocityLayers.CreateChildObject(-1, entries, DIRECT) : 0;
        for (int i = 0; i < created; ++i) {
            if (MultiSampleSetZone* zone = mVelocityLayers.GetZone(i))
                zone->RecallZone(message.velocity_zone(i));
        }
        // With 5 entries and 3 zones created, entries 0 to 2 are recalled and the line reports 2
        // of 5 as skipped. The recall carries on with the origin either way.
        if (created < entries) {
            std::fprintf(stderr,
                "ERROR: MultiSampleSet \"%s\": %d of %d velocity zones could not be made (%s) and are skipped\n",
                message.name().c_str(), entries - created, entries,
                HasZoneFactory() ? "the zone factory made none" : "no zone factory is installed");
        }
    }

    SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
    UpdateUsesLoadableCaches();
}

bool MultiSampleSet::CopyFromDatabase(std::int64_t rowId, ChangeType changeType)
{
    using Base = TypedStorableObjectBase<ZarnProtocolMessage::MultiSampleSet, DatabaseObject<ServerObject>>;
    if (changeType == EDIT) {
        // The undoable copy comes back here with UNDO_REDO; without a
        // manager that keeps a history the copy is made at once, by type.
        UndoManagerBase* manager = GetUndoManager();
        if (manager != nullptr && manager != GetDefaultUndoManager())
            return Base::CopyFromDatabase(rowId, EDIT);
    }
    // The row is read before anything is touched, so a missing row or an unsuitable type leaves
    // the set as it was. Both loading cases then work with DIRECT, whatever change type the caller
    // passed.
    Record record;
    if (!DatabaseObjectLibrary::ReadRecord(rowId, record))
        return false;
    switch (record.data_type()) {
    case Db::DATA_TYPE_MULTISAMPLE_SET:
        return Base::CopyFromDatabase(rowId, DIRECT);
    case Db::DATA_TYPE_MULTISAMPLE:
        return LoadMultiSample(rowId, record);
    default:
        // Nothing of another type becomes a set.
        return false;
    }
}

void MultiSampleSet::PauseSubrateWhileRunningTask(const std::function<void()>& task)
{
    if (CanModifyDirectly()) {
        if (task)
            task();
        return;
    }
    // The count goes up before the wait for the voices, and the destructor of Resume lowers it on
    // every way out, including an exception from the task. Raising and lowering must stay paired.
    AdjustSubratePauseCount(+1);
    struct Resume {
        MultiSampleSet& set;
        ~Resume() { set.AdjustSubratePauseCount(-1); }
    } resume{*this};
    SubrateTransactionFifo& fifo = GetContext().GetSubrateTransactionFifo();
    // The loop has no time limit, so an override of HasVoicesInUse has to turn false once
    // ReleaseVoicesInUse has done its work. Capturing this is fine because the caller waits for
    // each step to finish.
    while (HasVoicesInUse()) {
        fifo.ExecuteAndWait([this] { ReleaseVoicesInUse(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(24));
    }
    ServerObject::PauseSubrateWhileRunningTask(task);
}

int MultiSampleSet::DoBackgroundLoad(std::atomic<bool>*)
{
    return RecallFromDatabase(PoolObject::GetId(), true) ? LOADED : FAILED;
}

// Order matters here: make the zone, empty the list, hand the zone over, then set its multisample,
// the flag, the name and the origin. Until the list accepts the zone, the unique_ptr owns it and
// deletes it on an early return.
bool MultiSampleSet::LoadMultiSample(std::int64_t rowId, const Record& record)
{
    // The zone is made before anything changes, so a set without a zone
    // factory stays as it is.
    std::unique_ptr<Object> zoneObject(mVelocityLayers.CreateChild(0));
    MultiSampleSetZone* zone = zoneObject ? dynamic_cast<MultiSampleSetZone*>(zoneObject.get()) : nullptr;
    if (zone == nullptr) {
        std::fprintf(stderr, "ERROR: MultiSampleSet: the multisample \"%s\" cannot be loaded: %s\n",
            record.info().name().c_str(),
            HasZoneFactory() ? "the zone factory made no zone" : "no zone factory is installed");
        return false;
    }
    Uuid multisample;
    UuidFromBuffer(record.info().uuid(), multisample);

    const int zones = mVelocityLayers.GetNumChildren();
    if (zones > 0)
        mVelocityLayers.DeleteChildObject(0, zones, DIRECT);
    if (!mVelocityLayers.AddChildObject(zoneObject.get()))
        return false;
    // The list now owns the zone, so the unique_ptr must let go or it would be deleted twice. The
    // zone pointer stays usable below.
    zoneObject.release();
    zone->SetZoneMultiSample(multisample);
    UpdateUsesLoadableCaches();
    mName.SetValue(ParameterValue(record.info().name()), DIRECT);

    // Loading the row that is already the origin changes no identity, so the notification is
    // skipped. Otherwise the tree's write lock is held while it is sent.
    if (GetCopiedFromDatabaseRowId() != rowId) {
        SetCopiedFromDatabaseUuid(multisample);
        ObjectTreeLock::WriteGuard treeLock(GetContext().GetObjectTreeLock());
        NotifyDatabaseIdChanged();
    }
    return true;
}

// Stops at the first zone that loads on demand; a set without zones gives false. The release store
// pairs with the acquire load in UsesLoadableCaches, which takes no lock.
void MultiSampleSet::UpdateUsesLoadableCaches()
{
    bool loadable = false;
    const int count = mVelocityLayers.GetNumChildren();
    for (int i = 0; i < count && !loadable; ++i) {
        if (const MultiSampleSetZone* zone = mVelocityLayers.GetZone(i))
            loadable = zone->ZoneUsesLoadableCaches();
    }
    mUsesLoadableCaches.store(loadable, std::memory_order_release);
}

void MultiSampleSet::SetZoneFactory(MultiSampleSetZoneFactory factory)
{
    ZoneFactorySlot& slot = GetZoneFactorySlot();
    std::lock_guard lock(slot.mutex);
    slot.factory = std::move(factory);
}

bool MultiSampleSet::HasZoneFactory()
{
    ZoneFactorySlot& slot = GetZoneFactorySlot();
    std::lock_guard lock(slot.mutex);
    return static_cast<bool>(slot.factory);
}

} // namespace Quorvane
