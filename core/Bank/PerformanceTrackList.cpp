/*
 * Supplies the action for child deletions: a new heap object bound to this list.
 */
#include "Bank/PerformanceTrackList.h"

#include "Bank/ChildSignalDeleteAction.h"

namespace Quorvane {

UndoableAction* PerformanceTrackList::CreateChildDeleteAction(int index, int count)
{
    return new ChildSignalDeleteAction(this, index, count);
}

} // namespace Quorvane
