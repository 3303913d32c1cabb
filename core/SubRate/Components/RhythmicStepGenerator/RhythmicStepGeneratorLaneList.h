#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "Storage/DynamicSizeObjectGroup.h"
#include "SubRate/Components/RhythmicStepGenerator/DynamicRhythmicStepGeneratorLane.h"

namespace Quorvane {

// A step generator's "Value Lanes": at most six value-lane slots, named by
// their index ("0" .. "5"), with the generator's rules for them:
// - kind limits: how many slots of each kind the generator admits (Off 16,
//   every other kind 0 until the model sets its own);
// - kind counts and each slot's allowed kinds (UpdateAllowedLaneTypes): a
//   slot may take a kind while the generator has room for another slot of
//   it, or when it has that kind already;
// - kind ranks and the processing order: slot indexes in visiting order,
//   sorted (stably, by the rank of each slot's kind) after slots are
//   inserted or removed and after the generator has read its message;
//   a type change does not sort, nor does setting the ranks.
//
// A new slot takes its position as its lane index unless another slot of
// the list uses that index already; it then takes the lowest index no other
// slot uses, so two slots never share a per-voice sequence record (lane
// indexes are not renumbered when a slot is removed). Stored data holds no
// lane indexes.
//
// Control side: the counts, flags, ranks and order are written on the
// control side only; the generator's sub-rate pass reads the order.
class RhythmicStepGeneratorLaneList : public DynamicSizeObjectGroup<DynamicRhythmicStepGeneratorLane, 6> {
public:
    static constexpr int kMaxSlots = 6;
    static constexpr int kTypeCount = kLaneTypeCount;
    static constexpr int kOrderSize = 16;
    static constexpr int kOffLimit = 16;

    explicit RhythmicStepGeneratorLaneList(const char* name = "Value Lanes", bool loopOnly = false);

    bool IsLoopOnly() const { return mLoopOnly; }

    // min(requested, 6 - count, the sum of the limits of kinds 1 .. 11 -
    // count), never below 0.
    int GetNumAddableLanes(int requested);
    int LimitCreatableCount(int requested) override { return GetNumAddableLanes(requested); }

    // A new Off slot named by `index`, with the list's loop-only flag and a
    // lane index no other slot uses (`index` when it is free).
    DynamicRhythmicStepGeneratorLane* CreateLane(int index);
    Object* CreateChild(int index) override { return CreateLane(index); }
    int CreateChildObjectsDirectly(int index, int count) override;

    void HandleChildrenAdded(int index, int count) override;
    void HandleChildAboutToBeRemoved(int index, int count) override;
    void HandleChildrenRemoved(int index, int count) override;

    // Told whenever the lane objects of the slots change: slots added, about
    // to be removed (`leaving` .. `leaving` + `leavingCount` - 1, which no
    // lane may keep) or removed, a slot's lane object exchanged (count 0:
    // none leaving). The generator links its lanes here (LinkLanes).
    using LanesChangedHook = std::function<void(int leaving, int leavingCount)>;
    void SetLanesChangedHook(LanesChangedHook hook) { mLanesChanged = std::move(hook); }
    void NotifyLanesChanged(int leaving = 0, int leavingCount = 0);

    // Recounts the kinds and resets every slot's allowed kinds.
    void UpdateAllowedLaneTypes();
    // Stable bubble sort of the first `count` entries of the processing
    // order by the ranks of their slots' kinds.
    void SortProcessingOrder(int count);
    // 0, 1, 2 .. 15.
    void ResetProcessingOrder();

    int GetSlotCount() { return GetNumChildren(); }
    DynamicRhythmicStepGeneratorLane* GetSlot(int index);

    void SetKindLimit(int type, int limit);
    int GetKindLimit(int type) const;
    int GetKindCount(int type) const;
    void SetKindRanks(const std::array<std::int32_t, kOrderSize>& ranks) { mKindRanks = ranks; }
    const std::array<std::int32_t, kOrderSize>& GetKindRanks() const { return mKindRanks; }
    const std::array<std::int32_t, kOrderSize>& GetProcessingOrder() const { return mProcessingOrder; }
    // The master sequence control every slot's lanes follow.
    void SetMasterSequenceControl(SequenceControl* control);

private:
    int RankOfSlot(int slotIndex);

    const bool mLoopOnly;
    std::array<std::int32_t, kTypeCount> mKindLimits{};
    std::array<std::int32_t, kTypeCount> mKindCounts{};
    std::array<std::int32_t, kOrderSize> mKindRanks{};
    std::array<std::int32_t, kOrderSize> mProcessingOrder{};
    // Lane indexes of slots made but not yet in the list.
    std::uint32_t mReservedIndexes = 0;
    SequenceControl* mMasterSequenceControl = nullptr;
    LanesChangedHook mLanesChanged;
};

} // namespace Quorvane
