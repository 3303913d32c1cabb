/*
 * Keeps a linear undo history per manager, plus a process-wide registry that finds managers by id.
 * Perform runs an action first and records it only on success, merging it into the open
 * transaction's last action or opening a new transaction. mNextIndex splits the list: transactions
 * below it are done, those from it on can be redone. Undo and Redo replay one whole transaction
 * and move that index by one. Any failing action empties the history and sets the dirty flag.
 */
#include "Storage/UndoManager.h"

#include "API/Message/UndoStatus.pb.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "Storage/UndoableAction.h"

namespace Quorvane {

namespace {

// The mutex guards every field. lastId is raised before use, so the first id is 1 and 0 stays free
// for the default manager.
struct Registry {
    std::mutex mutex;
    std::map<std::int64_t, UndoManager*> byId;
    std::int64_t lastId = 0;
    ChangeListener* statusPublisher = nullptr;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

std::int64_t Register(UndoManager* manager)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const std::int64_t id = ++registry.lastId;
    registry.byId.emplace(id, manager);
    return id;
}

ChangeListener* GetStatusPublisher()
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.statusPublisher;
}

void Unregister(std::int64_t id)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.byId.erase(id);
}

// The program's default manager: no history (a budget of one unit), never
// registered. Built at static initialisation; the registry above is built
// on first use, so the order of the two does not matter.
struct DefaultManagerInstaller {
    // A budget of 0 is raised to 1, but mKeepsRecordedTransaction stays false. A recorded action
    // of 2 units is therefore dropped at once: 2 exceeds 1, and one transaction exceeds the
    // minimum of 0.
    UndoManager manager{0, 0, false};
    DefaultManagerInstaller() { SetDefaultUndoManager(&manager); }
    ~DefaultManagerInstaller()
    {
        // Another manager may have been installed since; that one must stay.
        if (GetDefaultUndoManager() == &manager)
            SetDefaultUndoManager(nullptr);
    }
};

DefaultManagerInstaller gDefaultManager;

// Restores a flag on every way out.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : mFlag(flag), mOld(flag) { mFlag = value; }
    ~FlagScope() { mFlag = mOld; }

private:
    bool& mFlag;
    bool mOld;
};

} // namespace

// mKeepsRecordedTransaction tests the argument before it is clamped, which is what tells a budget
// of 0 from a budget of 1. mId is declared last, so the other members are set before Register
// makes this manager findable.
UndoManager::UndoManager(int maximumUnits, int minimumTransactions, bool registerManager)
    : mMaximumUnits(std::max(1, maximumUnits)),
      mMinimumTransactions(std::max(0, minimumTransactions)),
      mKeepsRecordedTransaction(maximumUnits > 0),
      mId(registerManager ? Register(this) : 0)
{
    if (ChangeListener* publisher = GetStatusPublisher())
        AddChangeListener(publisher);
}

// Holds the registry mutex for the whole swap, so no listed manager can unregister and be
// destroyed halfway. The default manager is not in the registry and needs its own step.
void UndoManager::SetStatusPublisher(ChangeListener* publisher)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    ChangeListener* const previous = registry.statusPublisher;
    registry.statusPublisher = publisher;
    auto swap = [previous, publisher](UndoManagerBase& manager) {
        if (previous != nullptr)
            manager.RemoveChangeListener(previous);
        if (publisher != nullptr)
            manager.AddChangeListener(publisher);
    };
    if (UndoManagerBase* defaultManager = GetDefaultUndoManager())
        swap(*defaultManager);
    for (auto& entry : registry.byId)
        swap(*entry.second);
}

void UndoManager::FillStatus(UndoManagerBase& manager, ZarnProtocolMessage::UndoStatus& status)
{
    status.set_can_undo(manager.CanUndo());
    status.set_undo_description(manager.GetUndoName());
    status.set_can_redo(manager.CanRedo());
    status.set_redo_description(manager.GetRedoName());
    status.set_is_dirty(manager.IsDirty());
}

UndoManager::~UndoManager()
{
    // Unregistering comes first, so lookups by id can no longer return this manager while its
    // history is torn down.
    if (mId != 0)
        Unregister(mId);
    while (!mTransactions.empty())
        RemoveTransaction(0);
}

UndoManagerBase* UndoManager::FindUndoManager(std::int64_t id)
{
    if (id == 0)
        return GetDefaultUndoManager();
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.byId.find(id);
    return found == registry.byId.end() ? nullptr : found->second;
}

// Compares addresses only and never dereferences `manager`, so a pointer to a destroyed manager
// may be passed.
bool UndoManager::IsValidUndoManager(const void* manager)
{
    if (manager == nullptr)
        return false;
    if (manager == GetDefaultUndoManager())
        return true;
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return std::any_of(registry.byId.begin(), registry.byId.end(),
        [manager](const auto& entry) { return entry.second == manager; });
}

int UndoManager::GetNumActions(int index) const
{
    if (index < 0 || index >= GetNumTransactions())
        return -1;
    return static_cast<int>(mTransactions[static_cast<std::size_t>(index)]->actions.size());
}

// Takes the transaction out of the list before destroying its actions, and reads each action's
// size before deleting it. mNextIndex is left to the caller to correct.
void UndoManager::RemoveTransaction(std::size_t index)
{
    std::unique_ptr<Transaction> transaction = std::move(mTransactions[index]);
    mTransactions.erase(mTransactions.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& action : transaction->actions) {
        mTotalUnits -= action->GetSizeInUnits();
        action.reset();
    }
}

// Leaves mDirty alone, so failure paths can set it before calling. With mNextIndex at 0, the next
// Perform opens a new transaction whatever mNewTransaction says.
void UndoManager::ClearHistoryKeepingDirty()
{
    while (!mTransactions.empty())
        RemoveTransaction(mTransactions.size() - 1);
    mTotalUnits = 0;
    mNextIndex = 0;
    SendChangeMessage();
}

void UndoManager::ClearUndoHistory()
{
    mDirty = false;
    ClearHistoryKeepingDirty();
}

bool UndoManager::Perform(UndoableAction* action, const std::string& transactionName)
{
    struct DepthScope {
        std::atomic<int>& depth;
        explicit DepthScope(std::atomic<int>& d) : depth(d) { depth.fetch_add(1, std::memory_order_acq_rel); }
        ~DepthScope() { depth.fetch_sub(1, std::memory_order_acq_rel); }
    } depth(mPerformDepth);

    // Ownership is taken before any refusal, so a rejected action is still deleted. While an undo
    // or redo is replaying, new actions are refused without being performed.
    std::unique_ptr<UndoableAction> owned(action);
    if (!owned || mUndoRedo)
        return false;
    if (!transactionName.empty())
        mPendingName = transactionName;

    if (!owned->Perform()) {
        mDirty = true;
        ClearHistoryKeepingDirty();
        return false;
    }

    Transaction* current = nullptr;
    if (mNextIndex > 0 && mNextIndex - 1 < GetNumTransactions() && !mNewTransaction) {
        current = mTransactions[static_cast<std::size_t>(mNextIndex - 1)].get();
        if (!current->actions.empty()) {
            UndoableAction* last = current->actions.back().get();
            // Both actions have already run, so the merged one is recorded without being
            // performed. If the last action counts 10 units of a total of 30 and the merged one
            // 12, the total goes to 20 and then 32.
            if (UndoableAction* merged = last->CreateCoalescedAction(owned.get())) {
                owned.reset(merged);
                mTotalUnits -= last->GetSizeInUnits();
                current->actions.pop_back();
            }
        }
    } else {
        auto opened = std::make_unique<Transaction>();
        opened->name = mPendingName;
        current = opened.get();
        // Inserts ahead of the undone transactions, which ClearFutureTransactions then removes.
        // With 5 transactions and mNextIndex 3, the new one lands at 3, mNextIndex becomes 4 and
        // the last two go.
        const int position = std::min(std::max(mNextIndex, 0), GetNumTransactions());
        mTransactions.insert(mTransactions.begin() + position, std::move(opened));
        mNextIndex = position + 1;
    }

    mTotalUnits += owned->GetSizeInUnits();
    current->actions.push_back(std::move(owned));
    mNewTransaction = false;
    ClearFutureTransactions();
    return true;
}

// Drops what could be redone, then trims the oldest transactions while the total is over budget
// and more than the minimum remain. With a budget of 100, a minimum of 2 and sizes 50, 40 and 30,
// the first goes and 70 units stay.
void UndoManager::ClearFutureTransactions()
{
    while (GetNumTransactions() > std::max(mNextIndex, 0))
        RemoveTransaction(mTransactions.size() - 1);
    while (mNextIndex > 0 && mTotalUnits > mMaximumUnits && GetNumTransactions() > mMinimumTransactions) {
        // The transaction being recorded stays whole, even beyond the
        // budget: dropping its start would leave an undo step that restores
        // only the end of one operation. It goes once a newer one is
        // recorded. A manager without a budget keeps nothing.
        if (mKeepsRecordedTransaction && GetNumTransactions() == 1)
            break;
        RemoveTransaction(0);
        // The dropped edits can no longer be undone, so CanUndo alone would not show that the
        // document changed.
        mDirty = true;
        --mNextIndex;
    }
    SendChangeMessage();
}

// Only sets a flag; the transaction is created by the next successful Perform, so repeated calls
// leave no empty ones.
void UndoManager::BeginNewTransaction(const std::string& name)
{
    mNewTransaction = true;
    mPendingName = name;
}

bool UndoManager::CanUndo()
{
    return mNextIndex > 0 && mNextIndex - 1 < GetNumTransactions();
}

std::string UndoManager::GetUndoName()
{
    return CanUndo() ? mTransactions[static_cast<std::size_t>(mNextIndex - 1)]->name : std::string();
}

bool UndoManager::CanRedo()
{
    return mNextIndex >= 0 && mNextIndex < GetNumTransactions();
}

std::string UndoManager::GetRedoName()
{
    return CanRedo() ? mTransactions[static_cast<std::size_t>(mNextIndex)]->name : std::string();
}

bool UndoManager::Replay(Transaction& transaction, bool undo)
{
    const std::size_t count = transaction.actions.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Undo runs backwards: actions A, B, C are undone as C, B, A, each meeting the state it
        // left behind.
        UndoableAction& action = *transaction.actions[undo ? count - 1 - i : i];
        if (!(undo ? action.Undo() : action.Perform())) {
            mDirty = true;
            // The transaction goes with the history; nothing touches it after.
            ClearHistoryKeepingDirty();
            return false;
        }
    }
    return true;
}

bool UndoManager::Undo()
{
    if (!CanUndo())
        return false;
    bool succeeded = false;
    {
        FlagScope undoing(mUndoRedo, true);
        succeeded = Replay(*mTransactions[static_cast<std::size_t>(mNextIndex - 1)], true);
        // On failure Replay has already reset the index to 0, so it must not be moved again.
        if (succeeded)
            --mNextIndex;
    }
    // Closes the transaction, so the next edit opens a new one instead of joining an older one.
    mNewTransaction = true;
    mPendingName.clear();
    SendChangeMessage();
    return succeeded;
}

bool UndoManager::UndoCurrentTransactionOnly()
{
    if (mNewTransaction)
        return false;
    return Undo();
}

// Replays by calling Perform on each action again, in recorded order.
bool UndoManager::Redo()
{
    if (!CanRedo())
        return false;
    bool succeeded = false;
    {
        FlagScope redoing(mUndoRedo, true);
        succeeded = Replay(*mTransactions[static_cast<std::size_t>(mNextIndex)], false);
        if (succeeded)
            ++mNextIndex;
    }
    mNewTransaction = true;
    mPendingName.clear();
    SendChangeMessage();
    return succeeded;
}

// Undoing everything makes the manager clean again unless mDirty is set; only ClearUndoHistory
// lowers that flag.
bool UndoManager::IsDirty()
{
    return mDirty || CanUndo();
}

} // namespace Quorvane
