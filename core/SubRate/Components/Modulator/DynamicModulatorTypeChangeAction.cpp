/*
 * Wraps the type change of a slot in a record of the routings that use it. The first Perform
 * copies the attached selections before the base changes the type, because they can only be read
 * while the slot still has its old model. Undo lets the base restore the slot first and then sets
 * the selections back through RestoreSelectorSnapshot.
 */
#include "SubRate/Components/Modulator/DynamicModulatorTypeChangeAction.h"

#include "SubRate/Components/Modulator/DynamicModulator.h"

namespace Quorvane {

DynamicModulatorTypeChangeAction::DynamicModulatorTypeChangeAction(Object* typeParameter, Object* typedObject,
                                                                   const ParameterValue& newType)
    : TypeChangeAction(typeParameter, typedObject, newType)
{
}

bool DynamicModulatorTypeChangeAction::Perform()
{
    if (!mSnapshotTaken) {
        FoundObject slot(mTypedObjectPath);
        if (auto* modulator = slot ? dynamic_cast<DynamicModulator*>(slot.Get()) : nullptr)
            mSnapshot = modulator->SnapshotSelectors();
        mSnapshotTaken = true;
    }
    return TypeChangeAction::Perform();
}

bool DynamicModulatorTypeChangeAction::Undo()
{
    if (!TypeChangeAction::Undo())
        return false;
    bool restored = true;
    if (!mSnapshot.empty())
        restored = RestoreSelectorSnapshot(mSnapshot);
    // With the record and its flag cleared, a later redo takes the selections afresh instead of
    // reusing old ones.
    mSnapshot.clear();
    mSnapshotTaken = false;
    return restored;
}

bool RestoreSelectorSnapshot(const std::vector<ModulationSourceSelection>& snapshot)
{
    bool all = true;
    for (const ModulationSourceSelection& selection : snapshot) {
        UndoableAction::FoundObject selector(selection.path);
        if (!selector) {
            all = false;
            continue;
        }
        selector->SetValue(ParameterValue(std::int32_t{selection.sourceId}), Object::UNDO_REDO);
    }
    return all;
}

} // namespace Quorvane
