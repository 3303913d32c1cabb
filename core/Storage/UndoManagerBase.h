#pragma once

#include <string>

#include "System/ChangeBroadcaster.h"

namespace Quorvane {

class UndoableAction;

// The undo interface the object model edits through. Objects find their
// manager with Object::GetUndoManager: a performance answers its own, every
// other object its parent's, and the root the program's default undo manager
// (GetDefaultUndoManager). Value edits whose manager is the default one are
// applied directly, without an action.
//
// Change listeners (ChangeBroadcaster) hear of every change of the history.
class UndoManagerBase : public ChangeBroadcaster {
public:
    ~UndoManagerBase() override = default;

    virtual void ClearUndoHistory() = 0;
    // Performs `action` and records it in the current transaction (or a new
    // one named `transactionName` when that is not empty). Takes ownership
    // of the action, also when it fails; false for a null action and when the
    // action fails.
    virtual bool Perform(UndoableAction* action, const std::string& transactionName) = 0;
    virtual bool IsPerforming() = 0;
    virtual void BeginNewTransaction(const std::string& name) = 0;
    virtual bool CanUndo() = 0;
    virtual std::string GetUndoName() = 0;
    virtual bool Undo() = 0;
    virtual bool UndoCurrentTransactionOnly() = 0;
    virtual bool CanRedo() = 0;
    virtual std::string GetRedoName() = 0;
    virtual bool Redo() = 0;
    virtual void ClearFutureTransactions() = 0;
    virtual bool IsDirty() = 0;
    virtual void SetDirty() = 0;
};

// The program's default undo manager, which keeps no history; null until the
// undo manager unit installs it (at static initialisation). Objects whose
// undo manager is null or this one apply edits directly.
UndoManagerBase* GetDefaultUndoManager();
void SetDefaultUndoManager(UndoManagerBase* manager);

} // namespace Quorvane
