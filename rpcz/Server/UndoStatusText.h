#pragma once

namespace ZarnProtocolMessage {
class UndoStatus;
}

namespace Quorvane {

class UndoManagerBase;

// UndoManager::FillStatus with the transaction names made valid UTF-8, as
// every undo status that goes to a client is filled. The caller holds the
// object-tree lock that guards the manager.
void FillValidUndoStatus(UndoManagerBase& manager, ZarnProtocolMessage::UndoStatus& status);

} // namespace Quorvane
