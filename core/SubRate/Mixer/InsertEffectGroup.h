#pragma once

#include <atomic>
#include <cstdint>

#include "Storage/DynamicSizeObjectGroup.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/InsertEffectSlotOwner.h"
#include "SubRate/Mixer/FixedCostTriple.h"
#include "SubRate/Mixer/InsertChain.h"
#include "SubRate/Mixer/InsertEffectContainerInfo.h"

namespace Quorvane {

class MixerPerformance;
class ModulationSourceData;

// "Insert Effects", the ordered group of at most three insert-effect slots
// of an effect rack. Its slots follow the rack: the performance they belong
// to (which also limits a performance to 14 insert effects), their
// activation with the performance slot the rack sounds in, and each block's
// chain of effect-slot numbers. Slots are named and indexed by position.
//
// An audio output's rack builds it with kind 3, no report and no owner (its
// channel sets the performance); a track rack with kind 1, the report to the
// track and the rack's owner, whose performance it follows at once.
//
// Threads: creation, deletion, SetPerformance and SetOwner on the control
// side under the object-tree lock; Activate, Deactivate and ComputeSubrate
// in the sub-rate pass (no lock, no allocation). The performance pointer and
// the performance slot are stored with full fences for the sub-rate reads.
class InsertEffectGroup : public DynamicSizeObjectGroupBase,
                          public InsertEffectContainerInfo,
                          public InsertEffectSlotOwner {
public:
    static constexpr int kMaxSlots = 3;
    static constexpr int kMaxPerformanceInsertEffects = 14;
    static constexpr int kInactive = -1;

    // `owner` (null for none) is the object whose performance the group
    // follows: the performance of its parent.
    InsertEffectGroup(int kind, bool reportToTrack, Object* owner);
    ~InsertEffectGroup() override;

    // The slots' performance and every side-chain selector's context become
    // `performance` (null: none).
    void SetPerformance(MixerPerformance* performance);
    MixerPerformance* GetPerformance() const { return mPerformance.load(std::memory_order_acquire); }
    // Follows `owner`'s parent's performance (none for a null owner).
    void SetOwner(Object* owner);
    Object* GetOwner() const { return mOwner; }

    // Sub-rate side: the rack sounds in performance slot `performanceSlot`;
    // every slot requests its activation, and slots added later do too.
    void Activate(int performanceSlot);
    // Sub-rate side: every slot deactivates; the group is inactive.
    void Deactivate();
    int GetPerformanceSlot() const { return mPerformanceSlot.load(std::memory_order_acquire); }

    // Sub-rate pass, once per block: each slot's effect slot number this
    // block, in order, InsertChain::kNoSlot for the rest.
    void ComputeSubrate(const ModulationSourceData* voices, InsertChain& chain);
    // The mixer cost the slots hold (the other two members stay 0). Control
    // side: takes FixedCostMutex.
    FixedCostTriple GetFixedCost() const;
    // The slots that hold an engine effect slot or have one reserved.
    int CountActiveSlots() const;
    int GetSlotCount() const { return GetNumChildrenForAudio(); }
    // Null for an index out of range.
    DynamicInsertEffect* GetSlot(int index) const;

    // ----- Object model. -----
    int GetMaximumChildCount() override { return kMaxSlots; }
    // min(requested, 3 - slots, 14 - the performance's insert effects), never
    // below 0; without a performance the last term is dropped.
    int LimitCreatableCount(int requested) override;
    Object* CreateChild(int index) override;
    // Re-indexes the slots from `index` on, renames them and, while active,
    // requests activation of the new slots.
    void HandleChildrenAdded(int index, int count) override;
    void HandleChildrenRemoved(int index, int count) override;
    void HandleChildrenRearranged(const std::vector<int>& newPositions) override;

    // ----- InsertEffectSlotOwner. -----
    // The group's performance (a MixerPerformance*) when the effect is made.
    std::intptr_t GetOwnerContextValue() const override;
    // This group's InsertEffectContainerInfo*.
    std::intptr_t GetContainerInfoValue() const override;
    bool ReportsFailureToTrack() const override { return ReportsToTrack(); }
    bool ReportToTrack(const char* message) override;
    FixedCostFreer* GetFixedCostFreer() override;

private:
    int GetNumChildrenForAudio() const;
    void ReindexFrom(int index);

    Object* mOwner = nullptr;
    std::atomic<MixerPerformance*> mPerformance{nullptr};
    std::atomic<int> mPerformanceSlot{kInactive};
};

} // namespace Quorvane
