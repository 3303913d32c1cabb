#pragma once

#include <string>

#include "Database/DatabaseObject.h"
#include "Parameter/NamedDynamicTypedObject.h"
#include "Storage/TypeChangeAction.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"

namespace Quorvane {

class RhythmicStepGeneratorLaneList;

using RhythmicStepGeneratorLaneSlotBase = NamedDynamicTypedObject<RhythmicStepGeneratorLaneBase, int, TypeChangeAction>;

// One value-lane slot of a step generator: a typed slot whose "Type" is a
// lane kind (ValueLaneTypeParameterDescriptor) and whose "Object" is the
// lane of that kind (RhythmicStepGeneratorLaneFactory; an Off slot holds a
// volume lane, which is never visited). Children: "Name" ("Unnamed", then
// the default name), "Type" (0, Off), "Object".
//
// The lane index is the per-voice sequence record (0 .. 5) of the lane
// objects made in this slot; the list that creates the slot chooses it so
// that no two slots of one generator share one, and it never changes. The
// default name is the lane's name prefix followed by lane index + 1 ("Sample
// Lane 1"); an unnamed slot takes it after every type change.
//
// A sound-database record of its own (data type 15, ".rsgvaluelane"),
// whose additional type is the kind text of its type. Stored as
// RhythmicStepGeneratorLane: `sequence_control` (the lane's), `name`,
// `copied_from_uuid`, and for kinds 3 .. 11 the kind's case. Reading sets
// "Type" from the case (a case outside the table, or a kind the slot may not
// take, leaves the type as it is: Off for a new slot), then the name and
// the copy identity, then the lane's message (the default instance when the
// stored case is another) and last its sequence control.
//
// A type change replaces the lane object with the generator's sub-rate work
// paused (PauseSubrateWhileRunningTask); while it runs, IsPausing is true
// and the generator processes no lane. Control side.
class DynamicRhythmicStepGeneratorLane
    : public TypedStorableObjectBase<ZarnProtocolMessage::RhythmicStepGeneratorLane,
                                     DatabaseObject<RhythmicStepGeneratorLaneSlotBase>> {
public:
    using Message = ZarnProtocolMessage::RhythmicStepGeneratorLane;

    // `name` must outlive the slot. `list` is the owning list (null for a
    // slot by itself).
    explicit DynamicRhythmicStepGeneratorLane(const char* name, int laneIndex = 0, bool loopOnly = false,
                                              RhythmicStepGeneratorLaneList* list = nullptr);

    int GetStorageVersion() override { return Message::CURRENT_VERSION; }
    // DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, then the end mark.
    const int* GetDatabaseTypes() override;
    void FillObjectInfo(ObjectInfo& info) override;

    RhythmicStepGeneratorLaneBase* CreateObject(int type) override;
    // The owning list hears that its lane objects changed.
    void ObjectAttached(RhythmicStepGeneratorLaneBase* newObject) override;
    std::string GetDefaultName() override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

    // The kind the "Type" parameter holds (the new one already while a type
    // change is being handled).
    int GetTypeValue() { return GetTypeParameter().GetIntValue(); }
    int GetLaneIndex() const { return mLaneIndex; }
    bool IsLoopOnly() const { return mLoopOnly; }
    RhythmicStepGeneratorLaneList* GetOwningList() const { return mOwningList; }
    void SetOwningList(RhythmicStepGeneratorLaneList* list) { mOwningList = list; }
    ValueLaneTypeParameterDescriptor& GetTypeDescriptor() { return mTypeDescriptor; }
    // The master sequence control the lane objects follow; handed to every
    // lane object made later too.
    void SetMasterSequenceControl(SequenceControl* control);

private:
    const int mLaneIndex;
    const bool mLoopOnly;
    RhythmicStepGeneratorLaneList* mOwningList;
    ValueLaneTypeParameterDescriptor mTypeDescriptor;
    SequenceControl* mMasterSequenceControl = nullptr;
};

} // namespace Quorvane
