#pragma once

#include <cstdint>
#include <string>

#include "Database/DatabaseObject.h"
#include "Parameter/NamedDynamicTypedObject.h"
#include "Storage/TypeChangeAction.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Fx/DelayedDynamicEffectEnablement.h"
#include "SubRate/Fx/Effect.pb.h"
#include "SubRate/Fx/EffectBase.h"
#include "SubRate/Modulation/DelayedActivationBase.h"

namespace Quorvane {

class EffectAlgorithmManager;
class EffectSlotManager;
class InsertEffectSlotOwner;
class ModulationSourceData;

using DynamicInsertEffectSlotBase = NamedDynamicTypedObject<EffectBase, int, TypeChangeAction>;

// One insert-effect position of a rack: a typed slot whose "Type" ("Effect
// Type", a registry index) chooses the effect object it holds ("Object",
// created through that algorithm; type 0 is the bypass effect). Children:
// "Name" (default "Effect " and the position in the group plus one),
// "Type", "Object".
//
// While its rack sounds the slot holds one of the engine's 28 effect slots
// (its own activation: RequestActivation, then the poll in ComputeSubrate),
// holds the effect's fixed cost against the mixer budget while the effect is
// enabled (the enablement), and once per block lets the effect compute its
// parameter block into the effect slot's control block.
//
// Stored as ZarnProtocolMessage::Effect (`name`, `copied_from_uuid`,
// `type_uuid`, the effect's own message in `data`); a message without
// `type_uuid` names its type by the number of the unknown field holding its
// data (the legacy table). A sound-database record of data type 12 whose
// additional types are the effect's category and display name.
//
// Threads: the object side (type changes, "Enable", storage) runs on the
// control side under the object-tree lock and hands every change of the
// activation, the enablement and the control block to the sub-rate pass
// through the transaction fifo, waiting for it. RequestActivation,
// Deactivate and ComputeSubrate run in the sub-rate pass; they never wait
// for FixedCostMutex (a step that finds it held is taken in a later block),
// allocate nothing and make no system call.
class DynamicInsertEffect
    : public TypedStorableObjectBase<ZarnProtocolMessage::Effect, DatabaseObject<DynamicInsertEffectSlotBase>>,
      public ObjectListener,
      public DelayedActivationBase {
public:
    using Message = ZarnProtocolMessage::Effect;
    static constexpr std::uint8_t kNoSoundingIndex = 255;
    static constexpr std::uint8_t kNoEffectSlot = 255;

    // `name` must outlive the slot. `owner` is the owning group (null for a
    // slot by itself: no cost freer, failures switch "Enable" off); `index`
    // the slot's position in it. The slot starts with the bypass effect.
    DynamicInsertEffect(const char* name, InsertEffectSlotOwner* owner, int index = 0);
    ~DynamicInsertEffect() override;

    // ----- Called by the owning group. -----

    // The position in the group; renews the default name.
    void SetIndex(int index);
    int GetIndex() const { return mIndex; }
    // Sub-rate side: the rack begins to sound in performance slot
    // `soundingIndex` (0 or 1).
    void RequestActivation(int soundingIndex);
    // Sub-rate side: gives back the effect slot, the reservation and the
    // cost; the slot's fader goes Off with the bypass algorithm.
    void Deactivate() override;
    // Sub-rate pass, once per block: the effect slot number this block
    // (kNoEffectSlot when none).
    int ComputeSubrate(const ModulationSourceData* voices);
    // The fixed cost the enablement holds. Control side: takes
    // FixedCostMutex.
    std::uint32_t GetTotalFixedCost() const { return mEnablement.GetHeldCost(); }

    // ----- DelayedActivationBase. -----

    // Takes the effect slot (TryActivate), assigns the slot's control block
    // and fader to the sounding index, and starts the enablement when the
    // effect is enabled.
    void OnActivationComplete() override;
    // Takes the lowest free effect slot; false when none is free or
    // FixedCostMutex is held elsewhere.
    bool IsReadyToActivate() override;
    // Step of the sub-rate pass: completes a waiting activation; true when
    // the slot is active (RUNNING or DEACTIVATION_PENDING).
    bool PollActivation();

    // ----- Storage and the object side. -----

    int GetStorageVersion() override { return Message::CURRENT_VERSION; }
    // DATA_TYPE_EFFECT, then the end mark.
    const int* GetDatabaseTypes() override;
    // `additional_type` := the effect's category and display name.
    void FillObjectInfo(ObjectInfo& info) override;
    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    EffectBase* CreateObject(int type) override;
    std::string GetDefaultName() override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    void DetachObject(EffectBase* oldObject) override;
    void AttachObject(EffectBase* newObject) override;
    void ObjectAttached(EffectBase* newObject) override;
    // "Enable" of the held effect changed.
    void ObjectValueChanged(Object* object) override;

    // ----- State, for the group and for tests. -----

    EffectBase* GetEffect() const { return GetObject(); }
    InsertEffectSlotOwner* GetOwner() const { return mOwner; }
    std::uint8_t GetSoundingIndex() const { return mSoundingIndex; }
    std::uint8_t GetEffectSlot() const { return mEffectSlot; }
    bool HasReservation() const { return mReservation; }
    bool IsReleasePending() const { return mReleasePending; }
    DelayedDynamicEffectEnablement& GetEnablement() { return mEnablement; }
    const DelayedDynamicEffectEnablement& GetEnablement() const { return mEnablement; }
    EffectSlotManager& GetSlotManager() const { return mSlots; }
    // The control block and fader of the held effect slot; only while one
    // is held.
    EffectSlotBlock& GetSlotBlock() const;
    EffectSlotFader& GetSlotFader() const;

protected:
    void TypeChanged() override;

private:
    // The request's bookkeeping under FixedCostMutex; false when the mutex
    // is held elsewhere (the poll tries again).
    bool TryRequest();
    // Gives back the effect slot and the reservation; recorded when the
    // mutex is held elsewhere. True when done now.
    bool ReleaseSlot();
    // The enablement update on the sub-rate side, waited for.
    void UpdateEnablementOnSubrate(bool enableChanged);

    InsertEffectSlotOwner* const mOwner;
    int mIndex;
    EffectAlgorithmManager& mAlgorithms;
    EffectSlotManager& mSlots;
    std::uint8_t mSoundingIndex = kNoSoundingIndex;
    std::uint8_t mEffectSlot = kNoEffectSlot;
    bool mReservation = false;
    bool mFresh = false;
    // A request that found the mutex held; the poll makes it.
    bool mRequestPending = false;
    // A release that found the mutex held: the slot and reservation to give
    // back at the next pass.
    bool mReleasePending = false;
    std::uint8_t mSlotToRelease = kNoEffectSlot;
    bool mReservationToRelease = false;
    DelayedDynamicEffectEnablement mEnablement;
};

} // namespace Quorvane
