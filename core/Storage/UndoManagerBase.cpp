/*
 * Holds the process-wide default undo manager as an unowned atomic pointer; the release store
 * pairs with the acquire load across threads.
 */
#include "Storage/UndoManagerBase.h"

#include <atomic>

namespace Quorvane {

namespace {

std::atomic<UndoManagerBase*> gDefaultUndoManager{nullptr};

} // namespace

UndoManagerBase* GetDefaultUndoManager()
{
    return gDefaultUndoManager.load(std::memory_order_acquire);
}

void SetDefaultUndoManager(UndoManagerBase* manager)
{
    gDefaultUndoManager.store(manager, std::memory_order_release);
}

} // namespace Quorvane
