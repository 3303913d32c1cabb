#pragma once

#include <atomic>
#include <cstdint>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Database/DatabaseObject.h"
#include "Database/MultiSampleSetZone.h"
#include "Parameter/StringParameter.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/PoolObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// A multisample set: a named list of velocity zones, each playing one
// multisample of the sample banks or one wave sequence over a range of
// velocities. Children, in this order: "Name" (a new set is "Unnamed") and
// "Velocity Layers", whose zones are named by their index ("0", "1", ...).
//
// Stored as ZarnProtocolMessage::MultiSampleSet ("MultiSampleSet", version
// 1; a stored file of any other version is refused). Writing gives `name`,
// one `velocity_zone` per zone in child order (each zone writes its own
// entry) and `copied_from_uuid` (the origin's 16 bytes, empty without an
// origin). Reading sets "Name", deletes every zone, creates one zone per
// entry and lets it read its entry, and takes a 16-byte `copied_from_uuid`
// as the origin (any other length: no origin). Zones are made by the zone
// factory (SetZoneFactory); without one the entries are skipped with an
// "ERROR: " line and the rest of the message is still read.
//
// As a database object it is a sound of type DATA_TYPE_MULTISAMPLE_SET, and
// a plain multisample (DATA_TYPE_MULTISAMPLE) can be loaded into it, which
// makes it a set of one zone playing that multisample (CopyFromDatabase).
//
// As a pooled object ("MultiSample Sets" and the like) its load is the
// recall of its row (the pool id), taking the row's identity.
//
// Threads: control side, under the object-tree lock, as every object;
// DoBackgroundLoad on the background loader's thread.
class MultiSampleSet : public TypedStorableObjectBase<ZarnProtocolMessage::MultiSampleSet, DatabaseObject<ServerObject>>,
                       public PoolObject {
public:
    // The "Velocity Layers" list: a dynamic group without a maximum whose
    // children come from the zone factory ("VelocityZone" as their storage
    // type name). It creates nothing while no factory is installed.
    class VelocityLayers : public DynamicSizeObjectGroupBase {
    public:
        VelocityLayers();

        const char* GetChildStorageTypeName() override { return "VelocityZone"; }
        bool CanCreateChildObject() override;
        // A zone from the installed factory, named for `index`; null
        // without a factory.
        Object* CreateChild(int index) override;

        // Null outside 0 .. GetNumChildren() - 1 and for a child that is no
        // zone.
        MultiSampleSetZone* GetZone(int index);
    };

    explicit MultiSampleSet(const char* name);

    int GetStorageVersion() override { return ZarnProtocolMessage::MultiSampleSet::CURRENT_VERSION; }
    // DATA_TYPE_MULTISAMPLE_SET, DATA_TYPE_MULTISAMPLE, then the end mark 0.
    const int* GetDatabaseTypes() override;

    void Store(ZarnProtocolMessage::MultiSampleSet& message) const override;
    void Recall(const ZarnProtocolMessage::MultiSampleSet& message) override;

    // EDIT: the undoable copy of every database object. Otherwise by the
    // row's data type: a multisample set is recalled from its row and its
    // stored file (the row becomes the origin); a multisample makes the set
    // one zone playing it (through the zone factory; the set keeps its
    // zones and the answer is false, with an "ERROR: " line, without one),
    // named after the row, with the row as its origin. A missing row and a
    // row of any other type load nothing: the answer is false and the set
    // stays as it is.
    bool CopyFromDatabase(std::int64_t rowId, ChangeType changeType) override;

    // Runs `task` with the set's sub-rate processing held off: at once when
    // the set can be modified directly; otherwise with its pause count
    // raised, once its voices are gone (while HasVoicesInUse, the release
    // step ReleaseVoicesInUse runs on the sub-rate side and the caller waits
    // 24 ms before asking again), handed on to the parent. Control side;
    // blocks the caller meanwhile.
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override;
    // Whether the patch that owns the set has voices in use (either of its
    // in-use counts). No patch owns a set here: false.
    virtual bool HasVoicesInUse() { return false; }
    // The owning patch's voice release step; run on the sub-rate side
    // (through the sub-rate transaction fifo) while voices are in use.
    virtual void ReleaseVoicesInUse() {}

    // PoolObject: RecallFromDatabase of the pool id, taking the row's
    // identity: LOADED, or FAILED when the row or its file does not read.
    // The abort flag is not consulted (the read is short).
    int DoBackgroundLoad(std::atomic<bool>* abort) override;
    std::int64_t GetLoadWeight() const override { return 0; }

    // Whether any zone's start caches are loaded on demand, as of the last
    // UpdateUsesLoadableCaches. Read by the sub-rate pass without a lock.
    bool UsesLoadableCaches() const { return mUsesLoadableCaches.load(std::memory_order_acquire); }
    // Asks every zone again; a zone calls it after it found a new
    // multisample, and the set after its zones were replaced.
    void UpdateUsesLoadableCaches();

    StringParameter& GetNameParameter() { return mName; }
    VelocityLayers& GetVelocityLayers() { return mVelocityLayers; }

    // The factory every set makes its zones with, for the whole process;
    // an empty function removes it. Install it before sets read zones; it
    // must stay valid while any set may use it.
    static void SetZoneFactory(MultiSampleSetZoneFactory factory);
    static bool HasZoneFactory();

private:
    bool LoadMultiSample(std::int64_t rowId, const Record& record);

    StringParameter mName;
    VelocityLayers mVelocityLayers;
    std::atomic<bool> mUsesLoadableCaches{false};
};

} // namespace Quorvane
