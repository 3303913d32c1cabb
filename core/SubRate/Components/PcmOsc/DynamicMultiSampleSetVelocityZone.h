#pragma once

#include <functional>
#include <string>

#include "Database/MultiSampleSetZone.h"
#include "Parameter/NamedDynamicTypedObject.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.h"

namespace Quorvane {

// One velocity layer of a multisample set: a typed slot whose "Type"
// ("Velocity Zone Types": 0 "Multisample Velocity Zone", 1 "Wave Sequence")
// chooses the concrete zone, child "Object". Children: "Name", "Type",
// "Object".
//
// The slot's name follows the zone's kind (GetNamePrefix: "MultiSample Zone
// ", "Wave Sequence Zone ") until anyone but the slot renames it. A user
// change of "Type" (EDIT) is an undoable TypeChangeAction; the replacement
// runs with the sub-rate pass of the slot and of its set held off (the set
// waits until its patch has no voice in use), and keeps the slot at its
// place in the list.
//
// Stored as the zone's MultiSampleSet.VelocityZone entry: the oneof case is
// the type (1 multisample, 12 wave sequence; any other case reads as a
// multisample zone), then the zone writes or reads its fields.
//
// Threads: control side, under the object-tree lock; the sub-rate pass
// reaches the zone through GetZone (the pointer is switched while the
// sub-rate pass is held off).
class DynamicMultiSampleSetVelocityZone
    : public NamedDynamicTypedObject<MultiSampleSetVelocityZoneBase, int, TypeChangeAction>,
      public MultiSampleSetZone {
    using Slot = NamedDynamicTypedObject<MultiSampleSetVelocityZoneBase, int, TypeChangeAction>;

public:
    static constexpr int kMultiSampleType = 0;
    static constexpr int kWaveSequenceType = 1;

    // `index` is the slot's place in its list when made (it names a wave
    // sequence's lane); the list renames the slot itself.
    explicit DynamicMultiSampleSetVelocityZone(int index = 0);

    MultiSampleSetVelocityZoneBase* CreateObject(int type) override;
    std::string GetDefaultName() override;
    // Runs `task` with this slot held off and hands it to the parent (the
    // set's list and the set), which hold off their part too.
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override;

    // The current zone; never null after construction.
    MultiSampleSetVelocityZoneBase* GetZone() const { return GetObject(); }
    // The slot's place among its parent's children; the index it was made
    // with while it has no parent.
    int GetIndex();

    // ----- MultiSampleSetZone -----
    Object& GetZoneObject() override { return *this; }
    void StoreZone(Entry& entry) const override;
    // Type from the oneof case (DIRECT, no undo), then the zone's Recall.
    void RecallZone(const Entry& entry) override;
    // Makes the slot a multisample zone and sets its "MultiSample" (DIRECT).
    void SetZoneMultiSample(const Uuid& multisample) override;
    // The current zone's UsesLoadableCaches.
    bool ZoneUsesLoadableCaches() const override;

    // The entry's type: 1 for a `wave_sequencer` case, else 0.
    static int TypeOfEntry(const Entry& entry);

protected:
    // The set asks its zones again whether their caches are loadable.
    void TypeChanged() override;

private:
    int mIndex;
};

} // namespace Quorvane
