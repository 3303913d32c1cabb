/*
 * Wraps the deletion and re-creation of list slots with a record of the selectors attached to
 * them. Perform records first and then lets the base class delete; Undo lets the base class
 * re-create the slots and then restores the record. Both find the list through its path.
 */
#include "SubRate/Components/Modulator/ChildModulatorDeleteAction.h"

#include "SubRate/Components/Modulator/DynamicModulator.h"
#include "SubRate/Components/Modulator/DynamicModulatorList.h"
#include "SubRate/Components/Modulator/DynamicModulatorTypeChangeAction.h"

namespace Quorvane {

ChildModulatorDeleteAction::ChildModulatorDeleteAction(Object* list, int index, int count)
    : ChildDeleteAction(list, index, count)
{
}

bool ChildModulatorDeleteAction::Perform()
{
    // The record must precede the base call, which removes the slots it is read from.
    if (!mSnapshotTaken) {
        FoundObject found(mParentPath);
        if (auto* list = found ? dynamic_cast<DynamicModulatorListBase*>(found.Get()) : nullptr) {
            for (int i = mIndex; i < list->GetSlotCount(); ++i) {
                if (DynamicModulator* slot = list->GetSlot(i)) {
                    std::vector<ModulationSourceSelection> selections = slot->SnapshotSelectors();
                    mSnapshot.insert(mSnapshot.end(), selections.begin(), selections.end());
                }
            }
        }
        mSnapshotTaken = true;
    }
    return ChildDeleteAction::Perform();
}

bool ChildModulatorDeleteAction::Undo()
{
    if (!ChildDeleteAction::Undo())
        return false;
    FoundObject found(mParentPath);
    bool restored = static_cast<bool>(found);
    if (found && !mSnapshot.empty())
        restored = RestoreSelectorSnapshot(mSnapshot);
    // Clearing the record and the flag makes a redo take a new snapshot.
    mSnapshot.clear();
    mSnapshotTaken = false;
    return restored;
}

} // namespace Quorvane
