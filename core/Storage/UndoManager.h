#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Storage/UndoManagerBase.h"

namespace ZarnProtocolMessage {
class UndoStatus;
}

namespace Quorvane {

// The undo history of one document (a performance; the program's default
// manager keeps none). Performs actions, files them into edit transactions,
// merges an action with the previous one of its transaction where the
// actions allow it, keeps the history within a budget of undo units, undoes
// and redoes whole transactions and tracks the dirty state. Change listeners
// hear of every change of the history.
//
// Ids. Each manager gets a registry id (GetId), a positive number never
// reused within the process, which is what clients address it by; id 0 is
// the default undo manager.
//
// Failures. An action that fails to perform, undo or redo clears the whole
// history and leaves the manager dirty; the object state is what the action
// left.
//
// Threads: no lock of its own; callers hold the engine context's
// object-tree lock (for writing, except for the read-only queries).
// IsPerforming may be asked without it. The registry has its own mutex.
class UndoManager : public UndoManagerBase {
public:
    // Units below 1 become 1, transactions below 0 become 0. `registerManager`
    // false is for the program's default manager only.
    UndoManager(int maximumUnits, int minimumTransactions, bool registerManager = true);
    ~UndoManager() override;

    void ClearUndoHistory() override;
    bool Perform(UndoableAction* action, const std::string& transactionName) override;
    bool IsPerforming() override { return mPerformDepth.load(std::memory_order_acquire) > 0; }
    void BeginNewTransaction(const std::string& name) override;
    bool CanUndo() override;
    std::string GetUndoName() override;
    // False when there is nothing to undo, and also when an action failed:
    // the history is then cleared and the manager dirty.
    bool Undo() override;
    // False while the last transaction is closed (after BeginNewTransaction,
    // Undo or Redo); otherwise Undo.
    bool UndoCurrentTransactionOnly() override;
    bool CanRedo() override;
    std::string GetRedoName() override;
    // As Undo, for the transaction after the done ones.
    bool Redo() override;
    void ClearFutureTransactions() override;
    bool IsDirty() override;
    void SetDirty() override { mDirty = true; }

    std::int64_t GetId() const { return mId; }
    int GetTotalUnits() const { return mTotalUnits; }
    int GetNumTransactions() const { return static_cast<int>(mTransactions.size()); }
    // Number of transactions done (not undone).
    int GetNextIndex() const { return mNextIndex; }
    // Number of actions held by transaction `index` (0 the oldest), -1 for none.
    int GetNumActions(int index) const;

    // The registered manager with `id` (0: the default undo manager), or
    // null. The pointer is valid while the caller holds the object-tree
    // lock that guards the manager's owner.
    static UndoManagerBase* FindUndoManager(std::int64_t id);
    // Whether `manager` is a live registered manager or the default one.
    static bool IsValidUndoManager(const void* manager);

    // The program's undo-status publisher: the change listener through which
    // the server tells clients of every change of a manager's history. It is
    // added to the default manager and every live manager at once, and to
    // each manager built later; null takes it away again. Managers' listener
    // lists have no lock: install it before other threads edit (at static
    // initialisation or start-up) and remove it after they stopped.
    static void SetStatusPublisher(ChangeListener* publisher);
    // What a client is shown of `manager`: whether it can undo and redo, the
    // names of the transactions that would be undone and redone, and
    // whether it is dirty.
    static void FillStatus(UndoManagerBase& manager, ZarnProtocolMessage::UndoStatus& status);

private:
    struct Transaction {
        std::string name;
        std::vector<std::unique_ptr<UndoableAction>> actions;
    };

    void ClearHistoryKeepingDirty();
    void RemoveTransaction(std::size_t index);
    // Undoes (or redoes) one transaction; false when an action failed, after
    // the history was cleared.
    bool Replay(Transaction& transaction, bool undo);

    std::vector<std::unique_ptr<Transaction>> mTransactions;
    int mNextIndex = 0;
    std::string mPendingName;
    int mTotalUnits = 0;
    const int mMaximumUnits;
    const int mMinimumTransactions;
    const bool mKeepsRecordedTransaction;
    bool mNewTransaction = true;
    bool mUndoRedo = false;
    std::atomic<int> mPerformDepth{0};
    bool mDirty = false;
    const std::int64_t mId;
};

} // namespace Quorvane
