#pragma once

#include <vector>

#include "Storage/TypeChangeAction.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

// The type change of a modulator slot: besides the slot's stored state it
// keeps, the first time it performs, the selections of every selector
// attached to the slot (each with its own source id), so that undoing the
// change gives back routings that the new model's outputs dropped.
class DynamicModulatorTypeChangeAction : public TypeChangeAction {
public:
    DynamicModulatorTypeChangeAction(Object* typeParameter, Object* typedObject, const ParameterValue& newType);

    bool Perform() override;
    // The base's undo; when it succeeds the recorded selections are set back
    // (no undo record) and dropped. False when a recorded selector is gone.
    bool Undo() override;
    // Never merged: each change keeps its own selections.
    UndoableAction* CreateCoalescedAction(UndoableAction* next) override { return nullptr; }

    const std::vector<ModulationSourceSelection>& GetSnapshot() const { return mSnapshot; }

private:
    bool mSnapshotTaken = false;
    std::vector<ModulationSourceSelection> mSnapshot;
};

// Sets each recorded selector, found by its path through the undo manager's
// object finder, to its recorded id (change type UNDO_REDO). False when any
// path is not found; the others are still set.
bool RestoreSelectorSnapshot(const std::vector<ModulationSourceSelection>& snapshot);

} // namespace Quorvane
