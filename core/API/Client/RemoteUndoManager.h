#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "API/Client/ServerMessageListener.h"
#include "Storage/UndoManagerBase.h"

namespace ZarnProtocolMessage {
class UndoStatus;
}

namespace Quorvane {

class Client;

// The desktop side of one of the instrument's undo managers: the undo
// interface by requests to the instrument's UndoService, with the
// manager's last known status, which only the server's undo_status_changed
// notifications change (an Undo that succeeds does not: its notification
// does). Proxies of remote objects share one instance per client and id
// through Get, which keeps no instance alive by itself.
//
// The status is read on any thread and written on the client thread under
// a lock of its own; the change listeners hear of each new status on the
// client thread (remove one from another thread with
// RemoveChangeListenerAndWait before destroying it).
class RemoteUndoManager : public UndoManagerBase, public ServerMessageListener {
public:
    // The live instance of the client and id, else a new one (which asks
    // the status).
    static std::shared_ptr<RemoteUndoManager> Get(Client& client, std::int64_t undoManagerId);

    RemoteUndoManager(Client& client, std::int64_t undoManagerId);
    ~RemoteUndoManager() override;

    void ClearUndoHistory() override;
    // Never: edits are made on the instrument. Deletes the action.
    bool Perform(UndoableAction* action, const std::string& transactionName) override;
    bool IsPerforming() override { return false; }
    void BeginNewTransaction(const std::string& name) override;
    bool CanUndo() override;
    std::string GetUndoName() override;
    bool Undo() override;
    bool UndoCurrentTransactionOnly() override;
    bool CanRedo() override;
    std::string GetRedoName() override;
    bool Redo() override;
    void ClearFutureTransactions() override;
    bool IsDirty() override;
    // Marks the cached status dirty; nothing is sent.
    void SetDirty() override;

    void HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override;

    std::int64_t GetUndoManagerId() const { return mUndoManagerId; }

private:
    void ApplyStatus(const ZarnProtocolMessage::UndoStatus& status);
    bool Undo(bool currentTransactionOnly);

    Client& mClient;
    const std::int64_t mUndoManagerId;

    mutable std::mutex mStatusMutex;
    bool mCanUndo = false;
    std::string mUndoDescription;
    bool mCanRedo = false;
    std::string mRedoDescription;
    bool mIsDirty = false;
};

} // namespace Quorvane
