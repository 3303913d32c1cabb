/*
 * Builds the undoable action that deletes a run of this list's buses.
 */
#include "Bank/PerformanceBusList.h"

#include "Bank/ChildSignalDeleteAction.h"

namespace Quorvane {

UndoableAction* PerformanceBusList::CreateChildDeleteAction(int index, int count)
{
    return new ChildSignalDeleteAction(this, index, count);
}

} // namespace Quorvane
