/*
 * Holds a rack's insert effects and passes performance changes, activation and sub-rate processing
 * on to them. SetOwner derives the performance from the owner and moves the side-chain selectors
 * with it. Activate stores the performance slot and asks the held effects to start;
 * HandleChildrenAdded reads that same value to start effects added later, and Deactivate resets
 * it. ComputeSubrate fills the chain with effect-slot numbers in rack order. The handlers for
 * child changes renumber the slots before anything else, so that an effect's index matches its
 * position.
 */
#include "SubRate/Mixer/InsertEffectGroup.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "SubRate/Mixer/MixerPerformance.h"

namespace Quorvane {

InsertEffectGroup::InsertEffectGroup(int kind, bool reportToTrack, Object* owner)
    : DynamicSizeObjectGroupBase("Insert Effects"), InsertEffectContainerInfo(kind, reportToTrack)
{
    if (owner != nullptr)
        SetOwner(owner);
}

InsertEffectGroup::~InsertEffectGroup()
{
    // The slots (and the side-chain selectors of their effects) use this
    // group as their owner and container: they go while it is whole.
    const int count = GetNumChildren();
    if (count > 0)
        RemoveChildObjects(0, count, true);
}

void InsertEffectGroup::SetPerformance(MixerPerformance* performance)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    mPerformance.store(performance, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Effects made from now on carry the new performance in their creation
    // records; the side-chain selectors of the held effects move now.
    SetSelectorsContext(performance);
}

void InsertEffectGroup::SetOwner(Object* owner)
{
    mOwner = owner;
    // The performance is looked up from the owner's parent, not the owner itself; a null owner
    // clears it and leaves the selectors without one.
    SetPerformance(owner != nullptr ? FindMixerPerformance(owner->GetParent()) : nullptr);
}

void InsertEffectGroup::Activate(int performanceSlot)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Stored before the loop, so that HandleChildrenAdded can activate an effect added from here
    // on with this slot number.
    mPerformanceSlot.store(performanceSlot, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const int count = GetNumChildrenForAudio();
    for (int i = 0; i < count; ++i) {
        if (DynamicInsertEffect* slot = GetSlot(i))
            slot->RequestActivation(performanceSlot);
    }
}

void InsertEffectGroup::Deactivate()
{
    const int count = GetNumChildrenForAudio();
    for (int i = 0; i < count; ++i) {
        if (DynamicInsertEffect* slot = GetSlot(i))
            slot->Deactivate();
    }
    // Reset after the effects are deactivated, the reverse of the order in Activate; from then on
    // HandleChildrenAdded leaves new effects inactive.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    mPerformanceSlot.store(kInactive, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void InsertEffectGroup::ComputeSubrate(const ModulationSourceData* voices, InsertChain& chain)
{
    // Only the first three effects have a place in the chain. With two effects, places 0 and 1 are
    // filled and the second loop sets place 2 to kNoSlot, so no number from an earlier call stays
    // behind.
    const int count = std::min(GetNumChildrenForAudio(), InsertChain::kLength);
    for (int i = 0; i < count; ++i) {
        DynamicInsertEffect* slot = GetSlot(i);
        chain.slots[static_cast<std::size_t>(i)] =
            slot != nullptr ? static_cast<std::uint8_t>(slot->ComputeSubrate(voices)) : InsertChain::kNoSlot;
    }
    for (int i = count; i < InsertChain::kLength; ++i)
        chain.slots[static_cast<std::size_t>(i)] = InsertChain::kNoSlot;
}

FixedCostTriple InsertEffectGroup::GetFixedCost() const
{
    // Only the mixer cost is summed; synthesis cost and effect slots stay 0.
    FixedCostTriple cost;
    const int count = GetNumChildrenForAudio();
    for (int i = 0; i < count; ++i) {
        if (const DynamicInsertEffect* slot = GetSlot(i))
            cost.mixerCost += slot->GetTotalFixedCost();
    }
    return cost;
}

int InsertEffectGroup::CountActiveSlots() const
{
    int active = 0;
    const int count = GetNumChildrenForAudio();
    for (int i = 0; i < count; ++i) {
        const DynamicInsertEffect* slot = GetSlot(i);
        // An effect counts as soon as it holds an effect slot or a reservation, and only once if
        // it has both.
        if (slot != nullptr && (slot->GetEffectSlot() != DynamicInsertEffect::kNoEffectSlot || slot->HasReservation()))
            ++active;
    }
    return active;
}

DynamicInsertEffect* InsertEffectGroup::GetSlot(int index) const
{
    const ChildList* list = GetChildList();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()))
        return nullptr;
    // The unchecked cast relies on CreateChild making nothing but DynamicInsertEffect objects.
    return static_cast<DynamicInsertEffect*>((*list)[static_cast<std::size_t>(index)]);
}

int InsertEffectGroup::GetNumChildrenForAudio() const
{
    const ChildList* list = GetChildList();
    return list != nullptr ? static_cast<int>(list->size()) : 0;
}

int InsertEffectGroup::LimitCreatableCount(int requested)
{
    // The request is cut to the room in this rack, then to the room in the performance if there is
    // one: a request of 3 with room for 2 here and 1 there gives 1. A limit already exceeded makes
    // the room negative, which the final max turns into 0.
    int room = std::min(requested, kMaxSlots - GetNumChildrenForAudio());
    if (MixerPerformance* performance = GetPerformance())
        room = std::min(room, kMaxPerformanceInsertEffects - performance->GetInsertEffectCount());
    return std::max(room, 0);
}

Object* InsertEffectGroup::CreateChild(int index)
{
    auto* slot = new DynamicInsertEffect(GetDynamicChildName(index), this, index);
    slot->SetIndex(index);
    return slot;
}

void InsertEffectGroup::ReindexFrom(int index)
{
    const int count = GetNumChildrenForAudio();
    for (int i = std::max(index, 0); i < count; ++i) {
        if (DynamicInsertEffect* slot = GetSlot(i))
            slot->SetIndex(i);
    }
}

void InsertEffectGroup::HandleChildrenAdded(int index, int count)
{
    ReindexFrom(index);
    DynamicSizeObjectGroupBase::HandleChildrenAdded(index, count);
    const int performanceSlot = GetPerformanceSlot();
    if (performanceSlot == kInactive)
        return;
    // A sounding performance's mixer runs its slots' faders whether or not
    // its sub-rate processing is held off (a recall pauses it, and the slot
    // may then be modified directly): the activation that starts the fader
    // is always a transaction of the sub-rate pass (at once while the fifo
    // is bypassed).
    SubrateTransactionFifo& fifo = GetContext().GetSubrateTransactionFifo();
    for (int i = index; i < index + count; ++i) {
        if (DynamicInsertEffect* slot = GetSlot(i))
            fifo.ExecuteAndWait([slot, performanceSlot] { slot->RequestActivation(performanceSlot); });
    }
}

void InsertEffectGroup::HandleChildrenRemoved(int index, int count)
{
    ReindexFrom(index);
    DynamicSizeObjectGroupBase::HandleChildrenRemoved(index, count);
}

void InsertEffectGroup::HandleChildrenRearranged(const std::vector<int>& newPositions)
{
    ReindexFrom(0);
    DynamicSizeObjectGroupBase::HandleChildrenRearranged(newPositions);
}

std::intptr_t InsertEffectGroup::GetOwnerContextValue() const
{
    return reinterpret_cast<std::intptr_t>(GetPerformance());
}

std::intptr_t InsertEffectGroup::GetContainerInfoValue() const
{
    // The group has two bases, so the container part can lie at another address than the group;
    // the cast picks it before the pointer loses its type.
    return reinterpret_cast<std::intptr_t>(static_cast<const InsertEffectContainerInfo*>(this));
}

bool InsertEffectGroup::ReportToTrack(const char* message)
{
    MixerPerformance* performance = GetPerformance();
    // Without a performance there is no one to report to, and true tells the caller that the
    // report needs no second attempt.
    if (performance == nullptr)
        return true;
    return performance->ReportActivationFailure(mOwner, message);
}

FixedCostFreer* InsertEffectGroup::GetFixedCostFreer()
{
    MixerPerformance* performance = GetPerformance();
    return performance != nullptr ? performance->GetFixedCostFreer() : nullptr;
}

} // namespace Quorvane
