/*
 * Answers remote requests that inspect or change an undo history. Each handler passes its handle,
 * a lock side and a small lambda to RunOnManager, which takes the object-tree lock, looks up the
 * manager, runs the lambda and sends the reply. The lambda's return value becomes the result code,
 * and exceptions derived from it or from the lookup turn into a generic failure. GetStatus shares
 * the tree with other readers, while the handlers that alter a history take the write side.
 */
#include "rpcz/Server/UndoServiceImpl.h"

#include <cstdio>
#include <exception>

#include "Engine/Context/Context.h"
#include "Storage/UndoManager.h"
#include "rpcz/Server/UndoStatusText.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::QueryResult;

// Must match between locking and unlocking, so RunOnManager tests the same value at both ends.
enum class LockSide { kRead, kWrite };

// Runs `operation` (manager, response) -> result under the object-tree lock
// and answers before the lock is released.
template <class Response, class Operation>
void RunOnManager(const char* method, std::int64_t handle, LockSide side, rpcz::reply<Response>& reply,
                  Operation operation)
{
    Response response;
    Context* const context = Context::sContext;
    // Without a context there is no tree lock to take, so the failure is answered before any
    // locking.
    if (context == nullptr) {
        std::fprintf(stderr, "ERROR: UndoService::%s: no engine context on this thread\n", method);
        response.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
        reply.send(response);
        return;
    }
    ObjectTreeLock& lock = context->GetObjectTreeLock();
    // Becomes true only once the lock call has returned; if that call throws, the handlers below
    // still answer and the unlock at the end is skipped.
    bool locked = false;
    try {
        if (side == LockSide::kWrite)
            lock.LockWrite();
        else
            lock.LockRead();
        locked = true;
        UndoManagerBase* manager = UndoManager::FindUndoManager(handle);
        // An unknown handle gives RESULT_NO_OBJECT and the operation never runs. Otherwise the
        // operation fills the response first, and its return value is then stored as the result.
        response.set_result(manager != nullptr ? operation(*manager, response) : ZarnProtocolMessage::RESULT_NO_OBJECT);
        reply.send(response);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: UndoService::%s: %s\n", method, exception.what());
        // Drops whatever the operation had already written, so a failed GetStatus carries no
        // half-filled status, just the result code.
        response.Clear();
        response.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
        reply.send(response);
    } catch (...) {
        std::fprintf(stderr, "ERROR: UndoService::%s: unknown exception\n", method);
        response.Clear();
        response.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
        reply.send(response);
    }
    // Reached after success and after a caught exception alike, since both handlers swallow what
    // they catch.
    if (locked) {
        if (side == LockSide::kWrite)
            lock.UnlockWrite();
        else
            lock.UnlockRead();
    }
}

// Maps a manager's yes-or-no answer to a result code: false from Undo or Redo reaches the client
// as RESULT_GENERIC_FAILURE, the same code an exception gives.
QueryResult Succeeded(bool ok)
{
    return ok ? ZarnProtocolMessage::RESULT_OK : ZarnProtocolMessage::RESULT_GENERIC_FAILURE;
}

} // namespace

void UndoServiceImpl::ClearUndoHistory(const ZarnProtocolMessage::ClearUndoHistoryRequest& request,
                                       rpcz::reply<ZarnProtocolMessage::ClearUndoHistoryResponse> response)
{
    RunOnManager("ClearUndoHistory", request.undo_manager_id(), LockSide::kWrite, response, [](UndoManagerBase& m, auto&) {
        m.ClearUndoHistory();
        return ZarnProtocolMessage::RESULT_OK;
    });
}

void UndoServiceImpl::GetStatus(const ZarnProtocolMessage::GetStatusRequest& request,
                                rpcz::reply<ZarnProtocolMessage::GetStatusResponse> response)
{
    RunOnManager("GetStatus", request.undo_manager_id(), LockSide::kRead, response,
                 [](UndoManagerBase& m, ZarnProtocolMessage::GetStatusResponse& r) {
                     FillValidUndoStatus(m, *r.mutable_status());
                     return ZarnProtocolMessage::RESULT_OK;
                 });
}

void UndoServiceImpl::BeginNewTransaction(const ZarnProtocolMessage::BeginNewTransactionRequest& request,
                                          rpcz::reply<ZarnProtocolMessage::BeginNewTransactionResponse> response)
{
    // Capturing the request by reference works because RunOnManager calls the lambda before it
    // returns; an operation deferred past this call would need its own copy of the action name.
    RunOnManager("BeginNewTransaction", request.undo_manager_id(), LockSide::kWrite, response,
                 [&request](UndoManagerBase& m, auto&) {
                     m.BeginNewTransaction(request.action_name());
                     return ZarnProtocolMessage::RESULT_OK;
                 });
}

void UndoServiceImpl::Undo(const ZarnProtocolMessage::UndoRequest& request,
                           rpcz::reply<ZarnProtocolMessage::UndoResponse> response)
{
    // The request's flag picks which of the manager's two undo calls runs, and the bool from
    // either one decides the result.
    RunOnManager("Undo", request.undo_manager_id(), LockSide::kWrite, response, [&request](UndoManagerBase& m, auto&) {
        return Succeeded(request.current_transaction_only() ? m.UndoCurrentTransactionOnly() : m.Undo());
    });
}

void UndoServiceImpl::Redo(const ZarnProtocolMessage::RedoRequest& request,
                           rpcz::reply<ZarnProtocolMessage::RedoResponse> response)
{
    RunOnManager("Redo", request.undo_manager_id(), LockSide::kWrite, response,
                 [](UndoManagerBase& m, auto&) { return Succeeded(m.Redo()); });
}

void UndoServiceImpl::ClearFutureTransactions(
    const ZarnProtocolMessage::ClearFutureTransactionsRequest& request,
    rpcz::reply<ZarnProtocolMessage::ClearFutureTransactionsResponse> response)
{
    RunOnManager("ClearFutureTransactions", request.undo_manager_id(), LockSide::kWrite, response,
                 [](UndoManagerBase& m, auto&) {
                     m.ClearFutureTransactions();
                     return ZarnProtocolMessage::RESULT_OK;
                 });
}

void UndoServiceImpl::SetDirty(const ZarnProtocolMessage::SetDirtyRequest& request,
                               rpcz::reply<ZarnProtocolMessage::SetDirtyResponse> response)
{
    RunOnManager("SetDirty", request.undo_manager_id(), LockSide::kWrite, response, [](UndoManagerBase& m, auto&) {
        m.SetDirty();
        return ZarnProtocolMessage::RESULT_OK;
    });
}

} // namespace Quorvane
