/*
 * Takes an insert effect through two nested activations: first an effect slot from the shared
 * allocator, then the enablement's reservation of the effect's fixed cost. RequestActivation
 * counts a reservation under FixedCostMutex, ComputeSubrate polls until a slot is taken, and
 * Deactivate undoes both, keeping a slot release that the mutex prevented for the next pass.
 * Changes of the type or of "Enable" arrive on the object side and reach the enablement through
 * the transaction fifo. Storage identifies the type by algorithm UUID, with the legacy field table
 * as fallback.
 */
#include "SubRate/Fx/DynamicInsertEffect.h"

#include <mutex>

#include "Database/SoundDatabaseRecord.pb.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Storage/UnknownFields.h"
#include "SubRate/Fx/EffectAlgorithmBase.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectLegacyTypeTable.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Fx/InsertEffectSlotOwner.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

using TryLock = std::unique_lock<std::recursive_mutex>;

constexpr int kEffectDataTypes[] = {Db::DATA_TYPE_EFFECT, 0};

ParameterDescriptor* NameDescriptor()
{
    return const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString);
}

const ParameterDescriptor* TypeDescriptor()
{
    return &GetFilterEffectDescriptors().effectType;
}

// Whether the legacy table lists `fieldNumber`; field 10 stands for "Off"
// (type 0) and is a legacy field like the others.
bool IsLegacyField(int fieldNumber)
{
    for (const EffectLegacyTypeEntry& entry : kEffectLegacyTypeTable) {
        // The sign test comes first so that a negative number is not compared as a large unsigned
        // one; -1 would become 4294967295.
        if (fieldNumber > 0 && entry.fieldNumber == static_cast<std::uint32_t>(fieldNumber))
            return true;
    }
    return false;
}

} // namespace

DynamicInsertEffect::DynamicInsertEffect(const char* name, InsertEffectSlotOwner* owner, int index)
    : TypedStorableObjectBase(name, NameDescriptor()),
      mOwner(owner),
      mIndex(index),
      mAlgorithms(EffectAlgorithmManager::Install(GetContext())),
      mSlots(EffectSlotManager::Install(GetContext())),
      mEnablement(*this, GetContext().GetSystemCost())
{
    // Runs in the body, when the members CreateObject uses are set and virtual calls reach this
    // class's overrides.
    Initialize(TypeDescriptor(), ParameterValue(std::int32_t{0}));
}

DynamicInsertEffect::~DynamicInsertEffect()
{
    if (GetActivationState() != OFF || mReleasePending || mEnablement.IsReleasePending()) {
        // Everything is given back on the sub-rate side, waited for; what
        // that pass found held by another thread is given back here, where
        // waiting for the mutex is allowed.
        GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
            if (GetActivationState() != OFF)
                Deactivate();
        });
        // The try-lock inside ReleaseSlot succeeds here, because the mutex is recursive and this
        // thread already owns it.
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        ReleaseSlot();
        mEnablement.CompletePendingRelease();
    }
    // Leaving the listener registered would let the effect's enable parameter call a slot that is
    // being destroyed.
    if (EffectBase* effect = GetEffect())
        effect->GetEnableParameter().RemoveListener(this);
}

void DynamicInsertEffect::SetIndex(int index)
{
    mIndex = index;
    UpdateName();
}

// ----- Activation -----

void DynamicInsertEffect::RequestActivation(int soundingIndex)
{
    // A second request would count a second reservation that nothing gives
    // back; the slot is active or waiting already.
    if (GetActivationState() != OFF)
        return;
    mSoundingIndex = static_cast<std::uint8_t>(soundingIndex);
    mFresh = false;
    SetDeactivateAfterActivation(false);
    // A release left over from the last use is tried first, so that its slot can already count as
    // free for this request. If the mutex is held, ComputeSubrate tries again.
    if (mReleasePending)
        ReleaseSlot();
    // Until the bookkeeping is made the slot waits like one without a free
    // effect slot.
    SetActivationState(WAITING_FOR_RESOURCES);
    // At block 100 the stamp is 102. PollActivation compares it only in DEACTIVATION_PENDING, so
    // it does not delay a waiting request.
    SetActivationStamp(GetContext().GetBlockCount() + 2);
    mRequestPending = true;
    TryRequest();
}

// Counts this slot as waiting and starts it at once if the free slots suffice for every waiter.
// With 2 free slots and 1 earlier waiter the count becomes 2, which is not above 2, so the slot
// starts; with 2 earlier waiters, 3 exceeds 2 and PollActivation takes over. True means that the
// request was counted, not that the slot runs.
bool DynamicInsertEffect::TryRequest()
{
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    mRequestPending = false;
    EffectSlotManager::Allocator& allocator = mSlots.GetAllocator();
    if (!allocator.CanAllocateAfterRelease() && mOwner != nullptr) {
        if (FixedCostFreer* freer = mOwner->GetFixedCostFreer())
            freer->FreeFixedCost(1);
    }
    allocator.AddWaiting(1);
    mReservation = true;
    if (allocator.GetWaitingCount() > allocator.GetFreeCount())
        return true;
    // Still under the mutex, so that the slot is taken at once.
    SetActivationState(RUNNING);
    OnActivationComplete();
    // RequestActivation cleared this flag, so it is on here only if a deactivation was asked for
    // since then.
    if (GetDeactivateAfterActivation())
        Deactivate();
    return true;
}

bool DynamicInsertEffect::PollActivation()
{
    const ActivationState state = GetActivationState();
    if (state == WAITING_FOR_RESOURCES) {
        if (mRequestPending)
            TryRequest();
        else if (IsReadyToActivate()) {
            // RUNNING must be set before the Deactivate below, which resets the fader and control
            // block only in RUNNING or DEACTIVATION_PENDING.
            SetActivationState(RUNNING);
            OnActivationComplete();
            if (GetDeactivateAfterActivation())
                Deactivate();
        }
    } else if (state == DEACTIVATION_PENDING &&
               static_cast<std::int32_t>(GetContext().GetBlockCount() - GetActivationStamp()) > 0) {
        // The signed difference stays right when the block counter wraps: stamp 4294967295 and
        // count 1 give 2, which is past the stamp. An equal count gives 0 and waits another block.
        Deactivate();
    }
    // The state is read again because the step above may have started the slot or switched it off.
    const ActivationState now = GetActivationState();
    return now == RUNNING || now == DEACTIVATION_PENDING;
}

// A call with the slot already held changes nothing and returns true. OnActivationComplete relies
// on this when PollActivation has allocated the slot just before.
bool DynamicInsertEffect::IsReadyToActivate()
{
    if (mEffectSlot < EffectSlotManager::kSlotCount)
        return true;
    // Until TryRequest has counted the reservation there is no waiting count to give back, so no
    // slot may be taken.
    if (mRequestPending)
        return false;
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    EffectSlotManager::Allocator& allocator = mSlots.GetAllocator();
    const int slot = allocator.Allocate();
    if (slot == EffectSlotManager::Allocator::kNoSlot) {
        mEffectSlot = kNoEffectSlot;
        return false;
    }
    // The reservation turns into a held slot: the count added by TryRequest is removed in the same
    // hold of the mutex as the allocation, so other users of the allocator never see both.
    allocator.RemoveWaiting(1);
    mEffectSlot = static_cast<std::uint8_t>(slot);
    mReservation = false;
    return true;
}

void DynamicInsertEffect::OnActivationComplete()
{
    // The result is not needed, since the range check on the slot number below covers every way of
    // failing.
    IsReadyToActivate();
    // Lets the first ComputeSubrate after the start compute without waiting for the slot's phase.
    mFresh = true;
    if (mEffectSlot >= EffectSlotManager::kSlotCount)
        return;
    EffectSlotBlock& block = GetSlotBlock();
    block.header.soundingIndex = static_cast<std::int8_t>(mSoundingIndex);
    block.header.stamp = GetContext().GetBlockCount();
    GetSlotFader().StartUse(block);
    // A disabled effect keeps its effect slot but reserves no cost here; switching "Enable" on
    // later goes through UpdateEnablementOnSubrate.
    EffectBase* effect = GetEffect();
    if (effect != nullptr && effect->IsEnabled())
        mEnablement.Start();
}

// The order matters. The cost goes back first, with `keepOff` set so that an enabled effect does
// not start again. The control block is cleared while mEffectSlot still names it, and only then
// does the slot move to the release fields. The state becomes OFF last, because the branch below
// depends on the old one.
void DynamicInsertEffect::Deactivate()
{
    mEnablement.Restart(true);
    const ActivationState state = GetActivationState();
    if ((state == RUNNING || state == DEACTIVATION_PENDING) && mEffectSlot < EffectSlotManager::kSlotCount) {
        GetSlotFader().Reset();
        EffectSlotBlock& block = GetSlotBlock();
        block.header.soundingIndex = -1;
        // The generation moves only on a change from on to off: an enabled block at 7 goes to 8, a
        // disabled one stays at 7.
        if (block.header.enabled) {
            block.header.enabled = false;
            ++block.header.generation;
        }
        block.SetAlgorithm(mAlgorithms.GetAlgorithm(0));
        block.header.stamp = GetContext().GetBlockCount();
    }
    // The slot and reservation are handed over to separate fields, so the release can be finished
    // later even though the slot itself is already OFF.
    mSlotToRelease = mEffectSlot;
    mReservationToRelease = mReservation;
    mEffectSlot = kNoEffectSlot;
    mReservation = false;
    mRequestPending = false;
    mReleasePending = true;
    ReleaseSlot();
    SetActivationState(OFF);
    SetDeactivateAfterActivation(false);
    mSoundingIndex = kNoSoundingIndex;
}

// Returns true without touching the allocator when nothing is recorded, so repeated calls cannot
// free a slot twice.
bool DynamicInsertEffect::ReleaseSlot()
{
    if (!mReleasePending)
        return true;
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    EffectSlotManager::Allocator& allocator = mSlots.GetAllocator();
    // The pending count goes down only when the allocator accepts the slot as freed.
    if (mSlotToRelease < EffectSlotManager::kSlotCount && allocator.Free(mSlotToRelease))
        allocator.RemovePendingRelease(1);
    // A reservation is left only if no slot was allocated, so one Deactivate gives back a slot or
    // a waiting count, not both.
    if (mReservationToRelease) {
        allocator.RemovePendingRelease(1);
        allocator.RemoveWaiting(1);
    }
    mSlotToRelease = kNoEffectSlot;
    mReservationToRelease = false;
    mReleasePending = false;
    return true;
}

// Leftover releases come first, so they are completed even while the slot is OFF or paused. A pass
// that skips the computation because of a pause or the slot's phase still returns the held slot
// number.
int DynamicInsertEffect::ComputeSubrate(const ModulationSourceData* voices)
{
    if (mReleasePending)
        ReleaseSlot();
    mEnablement.CompletePendingRelease();
    // During a pause the effect object may be exchanged. Polling is skipped as well, because
    // completing an activation reads the effect.
    if (IsPausing())
        return mEffectSlot;
    if (!PollActivation())
        return kNoEffectSlot;
    const int slot = mEffectSlot;
    if (slot >= EffectSlotManager::kSlotCount)
        return kNoEffectSlot;
    if (!mFresh && !mSlots.IsSlotPhaseCurrent(slot))
        return slot;
    EffectSlotBlock& block = GetSlotBlock();
    // While the effect fades out its cost stays held, until the block is disabled and the fader
    // has acknowledged the current generation. At generation 8 an acknowledgement of 7 belongs to
    // an earlier change and is not enough. Restart(false) then gives the cost back and starts
    // again if "Enable" is on by that time.
    if (mEnablement.GetActivationState() != DEACTIVATION_PENDING)
        mEnablement.Poll();
    else if (!block.header.enabled && GetSlotFader().GetAcknowledgedGeneration() == block.header.generation)
        mEnablement.Restart(false);
    // The effect is also called while its cost is not committed; the last argument tells it
    // whether it is.
    if (EffectBase* effect = GetEffect())
        effect->ComputeBlock(voices, block, GetSlotFader(), mEnablement.GetActivationState() == RUNNING);
    mFresh = false;
    return slot;
}

EffectSlotBlock& DynamicInsertEffect::GetSlotBlock() const
{
    return mSlots.GetBlock(mEffectSlot);
}

EffectSlotFader& DynamicInsertEffect::GetSlotFader() const
{
    return mSlots.GetFader(mEffectSlot);
}

// ----- Object side -----

const int* DynamicInsertEffect::GetDatabaseTypes()
{
    return kEffectDataTypes;
}

void DynamicInsertEffect::FillObjectInfo(ObjectInfo& info)
{
    // Cleared first, so that no types from an earlier fill remain when there is no effect.
    info.clear_additional_type();
    if (EffectBase* effect = GetEffect())
        effect->AppendAdditionalTypes(info);
}

void DynamicInsertEffect::Store(Message& message) const
{
    auto& self = const_cast<DynamicInsertEffect&>(*this);
    const ParameterValue name = self.GetNameParameter().GetValue();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    // Both fields are emptied before the test, so a reused message does not keep the type or data
    // of another effect when this slot holds none.
    message.clear_type_uuid();
    message.clear_data();
    if (EffectBase* effect = GetEffect()) {
        const auto& bytes = effect->GetAlgorithm().GetUuid();
        message.set_type_uuid(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        effect->WriteToBuffer(*message.mutable_data());
    }
    message.clear_copied_from_uuid();
    GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
}

void DynamicInsertEffect::Recall(const Message& message)
{
    const bool legacy = message.type_uuid().empty();
    int type = 0;
    if (!legacy) {
        type = static_cast<int>(mAlgorithms.FindByUuid(Uuid::FromBuffer(message.type_uuid())).GetRegistryIndex());
    } else {
        // Without a type UUID, the number of the field that holds the data gives the type. If no
        // legacy field is present, or its type has no algorithm, the type stays 0, the bypass
        // effect.
        const int field = FindUnknownFieldNumber(message, IsLegacyField);
        if (field > 0) {
            const std::uint32_t number = FindLegacyEffectTypeNumber(static_cast<std::uint32_t>(field));
            const int index = mAlgorithms.FindIndexOfType(number);
            type = index < 0 ? 0 : index;
        }
    }
    // The type must be set before the data is read, because setting it exchanges the effect object
    // and the data belongs to the new one.
    GetTypeParameter().SetValue(ParameterValue(std::int32_t{type}), DIRECT);
    GetNameParameter().SetValue(ParameterValue(message.name()), DIRECT);
    if (EffectBase* effect = GetEffect()) {
        if (effect->IsStorable())
            effect->ReadFromBuffer(legacy ? FindUnknownFieldString(message, IsLegacyField) : message.data());
    }
    SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
}

EffectBase* DynamicInsertEffect::CreateObject(int type)
{
    if (type < 0 || static_cast<std::size_t>(type) >= mAlgorithms.GetEntryCount())
        return nullptr;
    const EffectAlgorithmBase& algorithm = mAlgorithms.GetAlgorithm(static_cast<std::size_t>(type));
    // When the owner reports failures to the track, the record's `slotAgain` stays null; a slot
    // without an owner always passes itself.
    const bool toTrack = mOwner != nullptr && mOwner->ReportsFailureToTrack();
    EffectCreationRecord record;
    record.algorithm = &algorithm;
    record.containerValue = mOwner != nullptr ? mOwner->GetOwnerContextValue() : 0;
    record.slot = this;
    record.secondContainerValue = mOwner != nullptr ? mOwner->GetContainerInfoValue() : 0;
    record.slotAgain = toTrack ? nullptr : this;
    // Ownership passes to the caller with the raw pointer.
    return algorithm.CreateEffect(record).release();
}

std::string DynamicInsertEffect::GetDefaultName()
{
    // Index 0 gives "Effect 1".
    return "Effect " + std::to_string(mIndex + 1);
}

void DynamicInsertEffect::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // Changes of other children, such as the name, do not replace the effect object and are passed
    // on without pausing the sub-rate side.
    if (child != &GetTypeParameter()) {
        TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
        return;
    }
    // The effect object is exchanged with this slot's sub-rate work held off.
    PauseSubrateWhileRunningTask([&] { TypedStorableObjectBase::HandleChildValueChanged(child, changeType); });
}

void DynamicInsertEffect::DetachObject(EffectBase* oldObject)
{
    // Pairs with AttachObject, so that a replaced effect's enable parameter no longer reports to
    // this slot.
    if (oldObject != nullptr)
        oldObject->GetEnableParameter().RemoveListener(this);
}

void DynamicInsertEffect::AttachObject(EffectBase* newObject)
{
    if (newObject != nullptr)
        newObject->GetEnableParameter().AddListener(this);
}

void DynamicInsertEffect::ObjectAttached(EffectBase*)
{
    // The old effect is deleted when this returns: one empty pass of the
    // sub-rate side makes sure it is no longer in use.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([] {});
}

void DynamicInsertEffect::TypeChanged()
{
    TypedStorableObjectBase::TypeChanged();
    // The base has finished the exchange by now; false says that the effect changed rather than
    // "Enable".
    UpdateEnablementOnSubrate(false);
}

void DynamicInsertEffect::ObjectValueChanged(Object* object)
{
    EffectBase* effect = GetEffect();
    if (effect != nullptr && object == &effect->GetEnableParameter())
        UpdateEnablementOnSubrate(true);
}

void DynamicInsertEffect::UpdateEnablementOnSubrate(bool enableChanged)
{
    // An inactive slot needs no update, since OnActivationComplete looks at "Enable" when the slot
    // starts. Returning early also saves the wait.
    const ActivationState state = GetActivationState();
    if (state != RUNNING && state != DEACTIVATION_PENDING)
        return;
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this, enableChanged] {
        // The state may have changed before the fifo ran this task, so it is tested again on the
        // side that changes it.
        const ActivationState now = GetActivationState();
        if (now == RUNNING || now == DEACTIVATION_PENDING)
            mEnablement.Update(enableChanged);
    });
}

} // namespace Quorvane
