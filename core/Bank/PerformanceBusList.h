#pragma once

#include "SubRate/Mixer/BusList.h"

namespace Quorvane {

// The performance's "Buses": the mixer's bus list whose deletions, as
// edits, are ChildSignalDeleteActions, so that undoing them also puts back
// the routing of every selector that fed the deleted buses.
class PerformanceBusList : public BusList {
public:
    using BusList::BusList;

    UndoableAction* CreateChildDeleteAction(int index, int count) override;
};

} // namespace Quorvane
