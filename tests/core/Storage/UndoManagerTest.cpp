/*
 * Tests UndoManager with actions that log their calls, so the exact order of Perform and Undo can
 * be compared. The fixture owns the log and passes raw actions to a manager, which owns them from
 * then on, even when it refuses them. Managers are built with a budget of units and a minimum
 * number of transactions to keep; an action here costs 10 units, which the sums below rest on. A
 * manager turns dirty when something done can no longer be undone. The registry tests look
 * managers up by id and address.
 */
#include "Storage/UndoManager.h"

#include "API/Message/UndoStatus.pb.h"
#include "Storage/UndoableAction.h"
#include "System/ChangeListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

// Logs "P<tag>" and "U<tag>"; can be told to fail, and merges with the next
// action of the same key when it has one.
class ScriptedAction : public UndoableAction {
public:
    ScriptedAction(std::vector<std::string>& log, std::string tag, int key = -1)
        : mLog(log), mTag(std::move(tag)), mKey(key)
    {
        ++sAlive;
    }
    ~ScriptedAction() override { --sAlive; }

    bool Perform() override
    {
        // The call is logged before the result is decided, so a failing action still shows up in
        // the log as tried.
        mLog.push_back("P" + mTag);
        return !mFailPerform;
    }
    bool Undo() override
    {
        mLog.push_back("U" + mTag);
        return !mFailUndo;
    }
    // Returns a new action standing for both, or nullptr if the keys differ or this one has none
    // (key below 0). Neither input is deleted here, so the caller has to dispose of both once it
    // takes the merged one. Tags are joined: "a" and "b" give "a+b". The failure flags are not
    // carried over.
    UndoableAction* CreateCoalescedAction(UndoableAction* next) override
    {
        auto* other = dynamic_cast<ScriptedAction*>(next);
        if (mKey < 0 || other == nullptr || other->mKey != mKey)
            return nullptr;
        return new ScriptedAction(mLog, mTag + "+" + other->mTag, mKey);
    }

    static inline int sAlive = 0;
    std::vector<std::string>& mLog;
    std::string mTag;
    int mKey;
    bool mFailPerform = false;
    bool mFailUndo = false;
};

class CountingListener : public ChangeListener {
public:
    void ChangeListenerCallback(ChangeBroadcaster*) override { ++mCount; }
    int mCount = 0;
};

class UndoManagerTest : public testing::Test {
protected:
    // Runs after the test body, when the managers local to it are gone with the actions they
    // owned. A count above 0 means that a manager dropped an action without deleting it, below 0
    // that one was deleted twice.
    ~UndoManagerTest() override { EXPECT_EQ(ScriptedAction::sAlive, 0) << "actions leaked"; }

    ScriptedAction* Make(const std::string& tag, int key = -1) { return new ScriptedAction(mLog, tag, key); }

    std::vector<std::string> mLog;
};

TEST_F(UndoManagerTest, NewManagerHasNothingToUndoOrRedo)
{
    UndoManager manager(1000, 0);
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_EQ(manager.GetUndoName(), "");
    EXPECT_EQ(manager.GetRedoName(), "");
    EXPECT_FALSE(manager.Undo());
    EXPECT_FALSE(manager.Redo());
    EXPECT_FALSE(manager.IsDirty());
    EXPECT_FALSE(manager.Perform(nullptr, "x"));
    EXPECT_EQ(manager.GetNumTransactions(), 0);
}

TEST_F(UndoManagerTest, UndoTakesActionsBackInReverseAndRedoInOrder)
{
    UndoManager manager(1000, 0);
    CountingListener listener;
    manager.AddChangeListener(&listener);
    ASSERT_TRUE(manager.Perform(Make("a"), "Edit"));
    ASSERT_TRUE(manager.Perform(Make("b"), ""));
    ASSERT_TRUE(manager.Perform(Make("c"), ""));
    // The calls for "b" and "c" start no transaction of their own, and their empty names leave
    // "Edit" in place. Three actions at 10 units make 30.
    EXPECT_EQ(manager.GetNumTransactions(), 1);
    EXPECT_EQ(manager.GetUndoName(), "Edit");
    EXPECT_EQ(manager.GetTotalUnits(), 30);
    mLog.clear();

    EXPECT_TRUE(manager.Undo());
    EXPECT_EQ(mLog, (std::vector<std::string>{"Uc", "Ub", "Ua"}));
    EXPECT_TRUE(manager.CanRedo());
    EXPECT_EQ(manager.GetRedoName(), "Edit");
    EXPECT_FALSE(manager.IsDirty());
    mLog.clear();
    EXPECT_TRUE(manager.Redo());
    EXPECT_EQ(mLog, (std::vector<std::string>{"Pa", "Pb", "Pc"}));
    EXPECT_TRUE(manager.CanUndo());
    // One notification per call that changed something: three Perform, one Undo and one Redo.
    EXPECT_EQ(listener.mCount, 5);
    // The listener is declared after the manager and so is destroyed first; it must be taken off
    // before that.
    manager.RemoveChangeListener(&listener);
}

TEST_F(UndoManagerTest, MergedActionsCostOneActionAndUndoAsOne)
{
    UndoManager manager(1000, 0);
    manager.Perform(Make("a", 1), "");
    manager.Perform(Make("b", 1), "");
    EXPECT_EQ(manager.GetNumActions(0), 1);
    EXPECT_EQ(manager.GetTotalUnits(), 10);
    // A new transaction does not merge with the closed one.
    manager.BeginNewTransaction("Second");
    manager.Perform(Make("c", 1), "");
    EXPECT_EQ(manager.GetNumTransactions(), 2);
    EXPECT_EQ(manager.GetTotalUnits(), 20);
    manager.Undo();
    mLog.clear();
    manager.Undo();
    // The first Undo took back "c", so the log is cleared in between and holds just the merged
    // pair, undone in one call.
    EXPECT_EQ(mLog, (std::vector<std::string>{"Ua+b"}));
}

TEST_F(UndoManagerTest, PerformAfterUndoDiscardsTheUndoneTransactions)
{
    UndoManager manager(1000, 0);
    manager.Perform(Make("a"), "A");
    manager.BeginNewTransaction("B");
    manager.Perform(Make("b"), "");
    manager.Undo();
    ASSERT_TRUE(manager.CanRedo());
    // Undo has closed the transaction, so this action opens a new one without BeginNewTransaction
    // and takes its name from the call. "B" can no longer be redone and is dropped with its 10
    // units, which leaves "A" and "C" at 20.
    manager.Perform(Make("c"), "C");
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_EQ(manager.GetNumTransactions(), 2);
    EXPECT_EQ(manager.GetUndoName(), "C");
    EXPECT_EQ(manager.GetTotalUnits(), 20);
}

TEST_F(UndoManagerTest, BudgetDropsTheOldestTransactionAndMakesDirty)
{
    UndoManager manager(1000, 0);
    for (int i = 0; i < 100; ++i) {
        manager.BeginNewTransaction("T" + std::to_string(i));
        manager.Perform(Make(std::to_string(i)), "");
    }
    EXPECT_EQ(manager.GetNumTransactions(), 100);
    // The second loop fills the manager again from empty. If clearing left old units counted, the
    // budget would be exceeded early and transactions dropped.
    manager.ClearUndoHistory();
    for (int i = 0; i < 100; ++i) {
        manager.BeginNewTransaction("T" + std::to_string(i));
        manager.Perform(Make(std::to_string(i)), "");
    }
    // Full, not dropped yet: clean until something is lost.
    EXPECT_EQ(manager.GetTotalUnits(), 1000);
    manager.BeginNewTransaction("T100");
    // This would bring the total to 1010, so T0 goes and the total is back at 1000. Indices shift
    // with it: 100 transactions remain, all done, and the next index is 100.
    manager.Perform(Make("100"), "");
    EXPECT_EQ(manager.GetNumTransactions(), 100);
    EXPECT_EQ(manager.GetTotalUnits(), 1000);
    EXPECT_EQ(manager.GetNextIndex(), 100);
    int undone = 0;
    while (manager.CanUndo()) {
        manager.Undo();
        ++undone;
    }
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(mLog.back(), "U1");  // T0 went
    // Even with everything undone the state before T0 cannot be reached, so the manager stays
    // dirty.
    EXPECT_TRUE(manager.IsDirty());
}

TEST_F(UndoManagerTest, MinimumTransactionsAreKeptBeyondTheBudget)
{
    UndoManager manager(15, 2);
    for (int i = 0; i < 4; ++i) {
        manager.BeginNewTransaction("");
        manager.Perform(Make(std::to_string(i)), "");
    }
    // The budget of 15 has room for one transaction of 10. The minimum of 2 outranks it, so the
    // total may stand at 20.
    EXPECT_EQ(manager.GetNumTransactions(), 2);
    EXPECT_EQ(manager.GetTotalUnits(), 20);
}

// One operation larger than the whole budget (a randomize of a whole
// performance) is still one undo step that restores all of it; it is dropped
// once the next operation is recorded.
TEST_F(UndoManagerTest, ATransactionBeyondTheBudgetStaysWholeUntilTheNextOne)
{
    UndoManager manager(50, 0, false);
    manager.BeginNewTransaction("Before");
    manager.Perform(Make("b"), "");
    manager.BeginNewTransaction("Large");
    // "Before" and these eight come to 90 units, over the budget of 50. Dropping "Before" still
    // leaves 80, yet the open transaction is not cut: its first action must remain, or the undo
    // below could not end with "U0".
    for (int i = 0; i < 8; ++i)
        manager.Perform(Make(std::to_string(i)), "");
    EXPECT_EQ(manager.GetNumTransactions(), 1);
    EXPECT_EQ(manager.GetNumActions(0), 8);
    EXPECT_EQ(manager.GetUndoName(), "Large");
    EXPECT_TRUE(manager.IsDirty());  // "Before" was dropped

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(mLog.back(), "U0");
    EXPECT_FALSE(manager.CanUndo());
    ASSERT_TRUE(manager.Redo());

    manager.BeginNewTransaction("After");
    // "Large" is now closed and can be dropped as a whole: 80 + 10 is over 50, and 10 remain.
    manager.Perform(Make("a"), "");
    EXPECT_EQ(manager.GetNumTransactions(), 1);
    EXPECT_EQ(manager.GetUndoName(), "After");
    EXPECT_EQ(manager.GetTotalUnits(), 10);
}

TEST_F(UndoManagerTest, ManagerWithoutBudgetKeepsNothingAndBecomesDirty)
{
    UndoManager manager(0, 0, false);
    // The action is performed and the call succeeds; what is missing is the history. With a budget
    // of 0 even the newest transaction is not kept.
    EXPECT_TRUE(manager.Perform(Make("a"), ""));
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_TRUE(manager.IsDirty());
    EXPECT_EQ(manager.GetTotalUnits(), 0);
}

TEST_F(UndoManagerTest, FailedPerformClearsHistoryAndDeletesTheAction)
{
    UndoManager manager(1000, 0);
    manager.Perform(Make("a"), "");
    ScriptedAction* failing = Make("f");
    failing->mFailPerform = true;
    // The manager deletes the failed action, so the pointer must not be used after this call. The
    // earlier "a" is lost as well.
    EXPECT_FALSE(manager.Perform(failing, ""));
    EXPECT_EQ(manager.GetNumTransactions(), 0);
    EXPECT_TRUE(manager.IsDirty());
    manager.ClearUndoHistory();
    EXPECT_FALSE(manager.IsDirty());
}

// Undo that fails part-way reports the failure; the manager is left empty
// and dirty, and the remaining actions are not touched.
TEST_F(UndoManagerTest, UndoFailingPartWayReturnsFalseAndClearsHistory)
{
    UndoManager manager(1000, 0);
    manager.Perform(Make("a"), "");
    ScriptedAction* failing = Make("b");
    failing->mFailUndo = true;
    manager.Perform(failing, "");
    manager.Perform(Make("c"), "");
    mLog.clear();

    EXPECT_FALSE(manager.Undo());
    // Undo runs backwards and stops at the failing "b", so there is no "Ua". The failed step is
    // logged because ScriptedAction logs before it reports.
    EXPECT_EQ(mLog, (std::vector<std::string>{"Uc", "Ub"}));
    EXPECT_EQ(manager.GetNumTransactions(), 0);
    EXPECT_EQ(manager.GetTotalUnits(), 0);
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_TRUE(manager.IsDirty());
}

TEST_F(UndoManagerTest, RedoFailingReturnsFalseAndClearsHistory)
{
    UndoManager manager(1000, 0);
    ScriptedAction* action = Make("a");
    manager.Perform(action, "");
    manager.Undo();
    // The pointer is still good here because the manager keeps undone actions for Redo. The flag
    // is set this late so that the first Perform succeeds.
    action->mFailPerform = true;
    EXPECT_FALSE(manager.Redo());
    EXPECT_EQ(manager.GetNumTransactions(), 0);
    EXPECT_TRUE(manager.IsDirty());
}

// An action that records while undoing: the manager refuses (and deletes)
// what arrives during Undo and Redo.
class ReentrantAction : public ScriptedAction {
public:
    ReentrantAction(std::vector<std::string>& log, UndoManager& manager) : ScriptedAction(log, "r"), mManager(manager) {}
    bool Undo() override
    {
        // This runs inside the manager's own Undo. The refused action must be deleted by the
        // manager, or the fixture's count of live actions would end at 1.
        mRefused = !mManager.Perform(new ScriptedAction(mLog, "inner"), "");
        return ScriptedAction::Undo();
    }
    UndoManager& mManager;
    bool mRefused = false;
};

TEST_F(UndoManagerTest, ActionsSubmittedWhileUndoingAreRefused)
{
    UndoManager manager(1000, 0);
    auto* action = new ReentrantAction(mLog, manager);
    manager.Perform(action, "");
    EXPECT_TRUE(manager.Undo());
    EXPECT_TRUE(action->mRefused);
    EXPECT_EQ(manager.GetNumTransactions(), 1);
}

TEST_F(UndoManagerTest, UndoCurrentTransactionOnlyRefusesAClosedTransaction)
{
    UndoManager manager(1000, 0);
    manager.Perform(Make("a"), "");
    manager.BeginNewTransaction("next");
    // BeginNewTransaction closed the one holding "a", and "next" has no action yet. So there is
    // nothing current to undo, although a plain Undo would still find "a".
    EXPECT_FALSE(manager.UndoCurrentTransactionOnly());
    EXPECT_TRUE(manager.CanUndo());
    manager.Perform(Make("b"), "");
    EXPECT_TRUE(manager.UndoCurrentTransactionOnly());
    // What is left to undo is "a", which was performed with an empty name.
    EXPECT_EQ(manager.GetUndoName(), "");
    // Undo closed the transaction.
    EXPECT_FALSE(manager.UndoCurrentTransactionOnly());
}

TEST_F(UndoManagerTest, SetDirtyKeepsUntilHistoryIsCleared)
{
    UndoManager manager(1000, 0);
    manager.SetDirty();
    EXPECT_TRUE(manager.IsDirty());
    manager.ClearUndoHistory();
    EXPECT_FALSE(manager.IsDirty());
}

TEST(UndoManagerRegistryTest, IdsComeFromTheRegistryAndDieWithTheManager)
{
    std::int64_t firstId = 0;
    {
        auto first = std::make_unique<UndoManager>(1000, 0);
        UndoManager second(1000, 0);
        firstId = first->GetId();
        EXPECT_GT(firstId, 0);
        EXPECT_NE(second.GetId(), firstId);
        EXPECT_EQ(UndoManager::FindUndoManager(firstId), first.get());
        EXPECT_TRUE(UndoManager::IsValidUndoManager(first.get()));
        UndoManager* gone = first.get();
        first.reset();
        EXPECT_EQ(UndoManager::FindUndoManager(firstId), nullptr);
        // The pointer still holds the address of the deleted manager, so the answer has to come
        // from the registry without looking into the object.
        EXPECT_FALSE(UndoManager::IsValidUndoManager(gone));
        // A manager made later never takes a dead manager's id.
        UndoManager third(1000, 0);
        EXPECT_GT(third.GetId(), second.GetId());
    }
    EXPECT_EQ(UndoManager::FindUndoManager(-5), nullptr);
    EXPECT_FALSE(UndoManager::IsValidUndoManager(nullptr));
}

TEST(UndoManagerRegistryTest, IdZeroIsTheDefaultManagerWhichKeepsNoHistory)
{
    UndoManagerBase* defaultManager = GetDefaultUndoManager();
    ASSERT_NE(defaultManager, nullptr);
    EXPECT_EQ(UndoManager::FindUndoManager(0), defaultManager);
    EXPECT_TRUE(UndoManager::IsValidUndoManager(defaultManager));
    auto* concrete = dynamic_cast<UndoManager*>(defaultManager);
    ASSERT_NE(concrete, nullptr);
    EXPECT_EQ(concrete->GetId(), 0);
}

// The server's publisher hears every manager: those alive when it is
// installed (the default one included) and those built afterwards; it sees
// the status a client would be sent.
TEST_F(UndoManagerTest, StatusPublisherHearsEveryManagerAndSeesItsStatus)
{
    class StatusRecorder : public ChangeListener {
    public:
        void ChangeListenerCallback(ChangeBroadcaster* source) override
        {
            // The status is filled during the callback, so it shows what a listener sees at that
            // moment. The manager must have updated its state before it notifies, or the checks
            // after Perform and Undo would find old values.
            if (auto* manager = dynamic_cast<UndoManagerBase*>(source))
                UndoManager::FillStatus(*manager, mLast);
            ++mCount;
        }
        ZarnProtocolMessage::UndoStatus mLast;
        int mCount = 0;
    } publisher;

    UndoManager before(1000, 0);
    UndoManager::SetStatusPublisher(&publisher);
    UndoManager after(1000, 0);
    EXPECT_TRUE(before.HasChangeListener(&publisher));
    EXPECT_TRUE(after.HasChangeListener(&publisher));
    EXPECT_TRUE(GetDefaultUndoManager()->HasChangeListener(&publisher));

    ASSERT_TRUE(after.Perform(Make("a"), "Change Level"));
    EXPECT_GT(publisher.mCount, 0);
    EXPECT_TRUE(publisher.mLast.can_undo());
    EXPECT_EQ(publisher.mLast.undo_description(), "Change Level");
    EXPECT_FALSE(publisher.mLast.can_redo());
    ASSERT_TRUE(after.Undo());
    EXPECT_FALSE(publisher.mLast.can_undo());
    EXPECT_TRUE(publisher.mLast.can_redo());
    EXPECT_EQ(publisher.mLast.redo_description(), "Change Level");

    // The setting is static and reaches managers of other tests and the default one, which
    // outlives this test. It must be withdrawn before the local publisher is destroyed, or they
    // would go on calling a dead object.
    UndoManager::SetStatusPublisher(nullptr);
    EXPECT_FALSE(before.HasChangeListener(&publisher));
    EXPECT_FALSE(after.HasChangeListener(&publisher));
    EXPECT_FALSE(GetDefaultUndoManager()->HasChangeListener(&publisher));
    UndoManager later(1000, 0);
    EXPECT_FALSE(later.HasChangeListener(&publisher));
}

} // namespace
} // namespace Quorvane
