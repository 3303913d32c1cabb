/*
 * Keeps the value-lane slots of a step generator: it hands each new slot a free lane index, limits
 * how many slots may hold each lane type, and sorts the slots into a processing order by the rank
 * of their type. Adding or removing slots recounts the types, tells every slot what it may switch
 * to, sorts again and only then calls the lanes-changed callback, so a listener finds counts and
 * order up to date. Before a removal the callback also runs, with the leaving range.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneList.h"

#include <algorithm>
#include <utility>

namespace Quorvane {

RhythmicStepGeneratorLaneList::RhythmicStepGeneratorLaneList(const char* name, bool loopOnly)
    : DynamicSizeObjectGroup(name), mLoopOnly(loopOnly)
{
    mKindLimits[kLaneTypeOff] = kOffLimit;
    // By default a type's rank is its own number, so lower types are processed first.
    for (int i = 0; i < kOrderSize; ++i)
        mKindRanks[static_cast<std::size_t>(i)] = i;
    ResetProcessingOrder();
}

int RhythmicStepGeneratorLaneList::GetNumAddableLanes(int requested)
{
    const int count = GetNumChildren();
    int admitted = 0;
    for (int type = 1; type < kTypeCount; ++type)
        admitted += mKindLimits[static_cast<std::size_t>(type)];
    // Off slots take up room in the count although Off adds nothing to the admitted sum. With 5
    // slots and limits adding up to 7, a request for 4 gives at most 2.
    return std::max(0, std::min({requested, kMaxSlots - count, admitted - count}));
}

DynamicRhythmicStepGeneratorLane* RhythmicStepGeneratorLaneList::CreateLane(int index)
{
    // Slots made earlier in the same batch may not be children yet, so their reserved indexes are
    // joined with those of the existing slots. Two slots on one index would share a state record.
    std::uint32_t used = mReservedIndexes;
    for (int i = 0; i < GetNumChildren(); ++i) {
        if (DynamicRhythmicStepGeneratorLane* slot = GetSlot(i))
            used |= 1u << (slot->GetLaneIndex() & 31);
    }
    int laneIndex = index;
    // The wanted index is kept if free, else the lowest free one is taken: with 0, 1 and 2 in use,
    // a wanted 1 becomes 3. Lane index and child position can therefore differ.
    if (laneIndex < 0 || laneIndex >= kMaxSlots || (used & (1u << laneIndex)) != 0) {
        laneIndex = -1;
        for (int candidate = 0; candidate < kMaxSlots; ++candidate) {
            if ((used & (1u << candidate)) == 0) {
                laneIndex = candidate;
                break;
            }
        }
        if (laneIndex < 0)
            return nullptr;
    }
    mReservedIndexes |= 1u << laneIndex;
    auto* slot = new DynamicRhythmicStepGeneratorLane(GetDynamicChildName(index), laneIndex, mLoopOnly, this);
    slot->SetMasterSequenceControl(mMasterSequenceControl);
    return slot;
}

int RhythmicStepGeneratorLaneList::CreateChildObjectsDirectly(int index, int count)
{
    mReservedIndexes = 0;
    const int created = DynamicSizeObjectGroup::CreateChildObjectsDirectly(index, count);
    mReservedIndexes = 0;
    return created;
}

void RhythmicStepGeneratorLaneList::HandleChildrenAdded(int index, int count)
{
    DynamicSizeObjectGroup::HandleChildrenAdded(index, count);
    mReservedIndexes = 0;
    for (int i = index; i < index + count; ++i) {
        if (DynamicRhythmicStepGeneratorLane* slot = GetSlot(i))
            slot->SetOwningList(this);
    }
    UpdateAllowedLaneTypes();
    // The order needs no reset here: entries past the old count still hold their own index, so the
    // first entries cover exactly the enlarged set of slots.
    SortProcessingOrder(GetNumChildren());
    NotifyLanesChanged();
}

void RhythmicStepGeneratorLaneList::HandleChildAboutToBeRemoved(int index, int count)
{
    DynamicSizeObjectGroup::HandleChildAboutToBeRemoved(index, count);
    NotifyLanesChanged(index, count);
}

void RhythmicStepGeneratorLaneList::HandleChildrenRemoved(int index, int count)
{
    DynamicSizeObjectGroup::HandleChildrenRemoved(index, count);
    UpdateAllowedLaneTypes();
    // Sorting alone would not do after a removal: with the order 2, 0, 1 and one of three slots
    // gone, the first two entries would name the missing slot 2 and skip slot 1.
    ResetProcessingOrder();
    SortProcessingOrder(GetNumChildren());
    NotifyLanesChanged();
}

void RhythmicStepGeneratorLaneList::NotifyLanesChanged(int leaving, int leavingCount)
{
    if (mLanesChanged)
        mLanesChanged(leaving, leavingCount);
}

void RhythmicStepGeneratorLaneList::UpdateAllowedLaneTypes()
{
    mKindCounts.fill(0);
    const int slots = GetNumChildren();
    for (int i = 0; i < slots; ++i) {
        if (DynamicRhythmicStepGeneratorLane* slot = GetSlot(i)) {
            const int type = slot->GetTypeValue();
            if (type >= 0 && type < kTypeCount)
                ++mKindCounts[static_cast<std::size_t>(type)];
        }
    }
    std::array<bool, kTypeCount> room{};
    room[kLaneTypeOff] = true;
    for (int type = 1; type < kTypeCount; ++type)
        room[static_cast<std::size_t>(type)] =
            mKindCounts[static_cast<std::size_t>(type)] < mKindLimits[static_cast<std::size_t>(type)];
    for (int i = 0; i < slots; ++i) {
        DynamicRhythmicStepGeneratorLane* slot = GetSlot(i);
        if (slot == nullptr)
            continue;
        // A slot's own type stays allowed even when its limit is reached: with a limit of 1, the
        // slot holding that type keeps it while the others lose the choice.
        std::array<bool, kTypeCount> allowed = room;
        const int own = slot->GetTypeValue();
        if (own >= 0 && own < kTypeCount)
            allowed[static_cast<std::size_t>(own)] = true;
        slot->GetTypeDescriptor().SetAllowedTypes(allowed);
    }
}

int RhythmicStepGeneratorLaneList::RankOfSlot(int slotIndex)
{
    DynamicRhythmicStepGeneratorLane* slot = GetSlot(slotIndex);
    const int type = slot != nullptr ? slot->GetTypeValue() : 0;
    if (type < 0 || type >= kOrderSize)
        return 0;
    return mKindRanks[static_cast<std::size_t>(type)];
}

void RhythmicStepGeneratorLaneList::SortProcessingOrder(int count)
{
    count = std::clamp(count, 0, kOrderSize);
    for (int end = count - 1; end > 0; --end) {
        bool swapped = false;
        for (int i = 0; i < end; ++i) {
            auto& first = mProcessingOrder[static_cast<std::size_t>(i)];
            auto& second = mProcessingOrder[static_cast<std::size_t>(i + 1)];
            // Only a strictly higher rank swaps, so slots of equal rank keep their order. Ranks 7,
            // 3, 5 turn the order 0, 1, 2 into 1, 2, 0.
            if (RankOfSlot(first) > RankOfSlot(second)) {
                std::swap(first, second);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

void RhythmicStepGeneratorLaneList::ResetProcessingOrder()
{
    for (int i = 0; i < kOrderSize; ++i)
        mProcessingOrder[static_cast<std::size_t>(i)] = i;
}

DynamicRhythmicStepGeneratorLane* RhythmicStepGeneratorLaneList::GetSlot(int index)
{
    if (index < 0 || index >= GetNumChildren())
        return nullptr;
    return static_cast<DynamicRhythmicStepGeneratorLane*>(GetChildObject(index));
}

void RhythmicStepGeneratorLaneList::SetKindLimit(int type, int limit)
{
    if (type <= kLaneTypeOff || type >= kTypeCount)
        return;
    // Only stores the limit; the slots' allowed types follow at the next UpdateAllowedLaneTypes.
    mKindLimits[static_cast<std::size_t>(type)] = std::max(0, limit);
}

int RhythmicStepGeneratorLaneList::GetKindLimit(int type) const
{
    return type >= 0 && type < kTypeCount ? mKindLimits[static_cast<std::size_t>(type)] : 0;
}

int RhythmicStepGeneratorLaneList::GetKindCount(int type) const
{
    return type >= 0 && type < kTypeCount ? mKindCounts[static_cast<std::size_t>(type)] : 0;
}

void RhythmicStepGeneratorLaneList::SetMasterSequenceControl(SequenceControl* control)
{
    mMasterSequenceControl = control;
    for (int i = 0; i < GetNumChildren(); ++i) {
        if (DynamicRhythmicStepGeneratorLane* slot = GetSlot(i))
            slot->SetMasterSequenceControl(control);
    }
}

} // namespace Quorvane
