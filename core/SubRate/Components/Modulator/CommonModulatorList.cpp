/*
 * Switches a list of modulator slots on and off together and steps them once per block. The
 * channel data pointer is the switch: it is set before the slots start and cleared after they
 * stop, and a null pointer makes the block step do nothing.
 */
#include "SubRate/Components/Modulator/CommonModulatorList.h"

#include <algorithm>

#include "Engine/Context/Context.h"

namespace Quorvane {

bool CommonModulatorList::ActivateModulators(const ModulationSourceData* data)
{
    // The pointer must be in place before TryActivate, since a slot's Activate reads it to restart
    // its lane.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this, data] { mChannelData.store(data, std::memory_order_release); });
    for (int i = 0; i < GetSlotCount(); ++i) {
        DynamicCommonModulator* slot = GetTypedSlot(i);
        // A refusal leaves the data held and the earlier slots as they are.
        if (slot != nullptr && slot->GetEnable().IsOn() && !slot->TryActivate(data))
            return false;
    }
    return true;
}

void CommonModulatorList::DeactivateModulators()
{
    if (GetChannelData() == nullptr)
        return;
    for (int i = 0; i < GetSlotCount(); ++i) {
        if (DynamicCommonModulator* slot = GetTypedSlot(i))
            slot->DeactivateOnSubrate();
    }
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this] { mChannelData.store(nullptr, std::memory_order_release); });
}

void CommonModulatorList::ProcessSubRate()
{
    const ModulationSourceData* data = GetChannelData();
    if (data == nullptr)
        return;
    const ChildList* slots = GetChildList();
    if (slots == nullptr)
        return;
    for (Object* child : *slots)
        static_cast<DynamicCommonModulator*>(child)->ProcessSubRate(*data);
}

void CommonModulatorList::SlotsAboutToBeRemoved(int index, int count)
{
    if (GetChannelData() == nullptr)
        return;
    // Clamps the range to the list: index 2 with count 5 in a list of four touches slots 2 and 3.
    const int end = std::min(index + count, GetSlotCount());
    for (int i = index; i < end; ++i) {
        if (DynamicCommonModulator* slot = GetTypedSlot(i))
            slot->DeactivateOnSubrate();
    }
}

} // namespace Quorvane
