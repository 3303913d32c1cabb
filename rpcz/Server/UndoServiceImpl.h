#pragma once

#include "core/API/Message/UndoMessages.rpcz.h"

namespace Quorvane {

// The undo service: clients undo, redo, name transactions, clear history
// and future, mark managers dirty and read a manager's status. A manager is
// addressed by its handle, UndoManager::GetId; 0 is the default manager.
// An unknown handle answers RESULT_NO_OBJECT and changes nothing.
//
// Threads: RPC worker threads with the engine context installed. Each
// method holds the context's object-tree lock (the write side, except the
// read side for GetStatus) from before the handle is looked up until after
// the reply has been sent. Without a context, or when the lock throws, the
// answer is RESULT_GENERIC_FAILURE.
class UndoServiceImpl : public ZarnProtocolMessage::UndoService {
public:
    UndoServiceImpl() = default;

    void ClearUndoHistory(const ZarnProtocolMessage::ClearUndoHistoryRequest& request,
                          rpcz::reply<ZarnProtocolMessage::ClearUndoHistoryResponse> response) override;
    void GetStatus(const ZarnProtocolMessage::GetStatusRequest& request,
                   rpcz::reply<ZarnProtocolMessage::GetStatusResponse> response) override;
    void BeginNewTransaction(const ZarnProtocolMessage::BeginNewTransactionRequest& request,
                             rpcz::reply<ZarnProtocolMessage::BeginNewTransactionResponse> response) override;
    // With `current_transaction_only`, fails (undoing nothing) while the
    // last transaction is closed.
    void Undo(const ZarnProtocolMessage::UndoRequest& request,
              rpcz::reply<ZarnProtocolMessage::UndoResponse> response) override;
    void Redo(const ZarnProtocolMessage::RedoRequest& request,
              rpcz::reply<ZarnProtocolMessage::RedoResponse> response) override;
    void ClearFutureTransactions(const ZarnProtocolMessage::ClearFutureTransactionsRequest& request,
                                 rpcz::reply<ZarnProtocolMessage::ClearFutureTransactionsResponse> response) override;
    void SetDirty(const ZarnProtocolMessage::SetDirtyRequest& request,
                  rpcz::reply<ZarnProtocolMessage::SetDirtyResponse> response) override;
};

} // namespace Quorvane
