#pragma once

#include <vector>

#include "Storage/ChildDeleteAction.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

// Deleting modulator slots, undoable together with the routings that used
// them and those of the slots after them: the first time it performs it
// records, for each slot from the first deleted one to the end of the list,
// the selections of its attached selectors (each with its own id); undo
// re-creates the slots and then sets every recorded selector back.
class ChildModulatorDeleteAction : public ChildDeleteAction {
public:
    ChildModulatorDeleteAction(Object* list, int index, int count);

    bool Perform() override;
    // True only when the slots came back and every recorded selector was
    // found again.
    bool Undo() override;

private:
    bool mSnapshotTaken = false;
    std::vector<ModulationSourceSelection> mSnapshot;
};

} // namespace Quorvane
