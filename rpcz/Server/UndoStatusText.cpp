/*
 * Fills an undo status from its manager, then repairs the undo and redo descriptions separately,
 * each checked first so that text already valid is not rewritten.
 */
#include "rpcz/Server/UndoStatusText.h"

#include "API/Message/UndoStatus.pb.h"
#include "Storage/UndoManager.h"
#include "rpcz/Server/Utf8Text.h"

namespace Quorvane {

void FillValidUndoStatus(UndoManagerBase& manager, ZarnProtocolMessage::UndoStatus& status)
{
    UndoManager::FillStatus(manager, status);
    if (!IsValidUtf8(status.undo_description()))
        status.set_undo_description(MakeValidUtf8(status.undo_description()));
    if (!IsValidUtf8(status.redo_description()))
        status.set_redo_description(MakeValidUtf8(status.redo_description()));
}

} // namespace Quorvane
