/*
 * Keeps an ordered list of modulator slots whose selector ids follow from their positions. Before
 * slots go, their selectors are reset or released; after slots are added, removed or moved, the
 * slot indexes are updated first and then the attached selectors get the ids of the new positions.
 * The base class handlers for these later changes run last, when the numbering is final. A recall
 * deletes all slots, creates new ones and lets each read its own message.
 */
#include "SubRate/Components/Modulator/DynamicModulatorList.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "SubRate/Components/Modulator/ChildModulatorDeleteAction.h"
#include "SubRate/Components/Modulator/DynamicModulator.h"

namespace Quorvane {

DynamicModulatorListBase::DynamicModulatorListBase(const char* name, const char* prefix, int firstId, int idCapacity,
                                                   ModulationContext* context)
    : DynamicSizeObjectGroupBase(name),
      mPrefix(prefix ? prefix : ""),
      mFirstId(firstId),
      mIdCapacity(idCapacity),
      mSourceContext(context)
{
}

DynamicModulatorListBase::~DynamicModulatorListBase() = default;

int DynamicModulatorListBase::LimitCreatableCount(int requested)
{
    const int count = GetNumChildren();
    // The smallest limit wins: with 3 slots and an id capacity of 8, a request for 10 gets at most
    // 5. A full list gives 0, never a negative count.
    return std::max(0, std::min({requested, kMaxSlots - count, mIdCapacity - count}));
}

const char* DynamicModulatorListBase::GetChildStorageTypeName()
{
    // Static, because the returned pointer must stay valid after the call.
    static const std::string name = ZarnProtocolMessage::Modulator::descriptor()->name();
    return name.c_str();
}

UndoableAction* DynamicModulatorListBase::CreateChildDeleteAction(int index, int count)
{
    return new ChildModulatorDeleteAction(this, index, count);
}

void DynamicModulatorListBase::HandleChildAboutToBeRemoved(int index, int count)
{
    DynamicSizeObjectGroupBase::HandleChildAboutToBeRemoved(index, count);
    // Derived lists are told first, while the selectors are still attached and the slots are still
    // children.
    SlotsAboutToBeRemoved(index, count);
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    // Cuts the range to the existing children: index 3 and count 5 in a list of 6 stop at 6.
    const int end = std::min(index + count, GetNumChildren());
    for (int i = index; i < end; ++i) {
        if (DynamicModulator* slot = GetSlot(i)) {
            // During a recall the selectors keep their ids, because new slots are about to take
            // over the same ids; an ordinary removal turns them to Off.
            if (mRecalling)
                slot->ReleaseAttachedSelectorsKeepingIds();
            else
                slot->ResetAttachedSelectors();
        }
    }
}

void DynamicModulatorListBase::HandleChildrenAdded(int index, int count)
{
    UpdateSlotIndexes();
    RenumberFrom(index);
    DynamicSizeObjectGroupBase::HandleChildrenAdded(index, count);
}

void DynamicModulatorListBase::HandleChildrenRemoved(int index, int count)
{
    UpdateSlotIndexes();
    // Only slots from the removed position on have shifted: taking out slot 1 of 4 moves slots 2
    // and 3 to 1 and 2.
    RenumberFrom(index);
    DynamicSizeObjectGroupBase::HandleChildrenRemoved(index, count);
}

void DynamicModulatorListBase::HandleChildrenRearranged(const std::vector<int>& newPositions)
{
    UpdateSlotIndexes();
    // newPositions[i] is the new index of the slot that was at i.
    for (std::size_t old = 0; old < newPositions.size(); ++old) {
        const int now = newPositions[old];
        if (now != static_cast<int>(old)) {
            // The move is already done, so the slot is looked up at its new place. With {1, 2, 0}
            // the slot from 0 is found at 1 and renumbered for index 1.
            if (DynamicModulator* slot = GetSlot(now))
                slot->RenumberSelectors(mFirstId, now);
        }
    }
    DynamicSizeObjectGroupBase::HandleChildrenRearranged(newPositions);
}

ModulationContext* DynamicModulatorListBase::GetModulationContext()
{
    return mSourceContext ? mSourceContext : DynamicSizeObjectGroupBase::GetModulationContext();
}

void DynamicModulatorListBase::RenumberFrom(int index)
{
    // A negative index renumbers the whole list.
    for (int i = std::max(0, index); i < GetNumChildren(); ++i) {
        if (DynamicModulator* slot = GetSlot(i))
            slot->RenumberSelectors(mFirstId, i);
    }
}

void DynamicModulatorListBase::UpdateSlotIndexes()
{
    for (int i = 0; i < GetNumChildren(); ++i) {
        if (DynamicModulator* slot = GetSlot(i))
            slot->SetSlotIndex(i);
    }
}

DynamicModulator* DynamicModulatorListBase::GetSlot(int index)
{
    // Gives null for a child that is not a modulator slot, which the callers here test for.
    return dynamic_cast<DynamicModulator*>(GetChildObject(index));
}

int DynamicModulatorListBase::CountSlotsOfType(int type)
{
    int count = 0;
    for (int i = 0; i < GetNumChildren(); ++i) {
        if (DynamicModulator* slot = GetSlot(i); slot && slot->GetTypeParameter().GetIntValue() == type)
            ++count;
    }
    return count;
}

void DynamicModulatorListBase::WriteToMessage(google::protobuf::RepeatedPtrField<ZarnProtocolMessage::Modulator>& messages)
{
    messages.Clear();
    for (int i = 0; i < GetNumChildren(); ++i) {
        if (DynamicModulator* slot = GetSlot(i))
            slot->WriteToMessage(*messages.Add());
    }
}

void DynamicModulatorListBase::ReadFromMessage(
    const google::protobuf::RepeatedPtrField<ZarnProtocolMessage::Modulator>& messages)
{
    if (GetNumChildren() > 0) {
        // Set only around the deletion, so later removals reset their selectors again.
        mRecalling = true;
        DeleteChildObject(0, GetNumChildren(), DIRECT);
        mRecalling = false;
    }
    const int wanted = std::min(messages.size(), kMaxSlots);
    if (wanted > 0)
        CreateChildObject(-1, wanted, DIRECT);
    // Fewer slots than wanted may have been created, for instance when the id capacity is smaller;
    // the messages beyond them are dropped.
    const int count = std::min(wanted, GetNumChildren());
    for (int i = 0; i < count; ++i) {
        if (DynamicModulator* slot = GetSlot(i))
            slot->ReadFromMessage(messages.Get(i));
    }
}

} // namespace Quorvane
