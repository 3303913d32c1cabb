/*
 * Checks how edits are performed, merged, undone and redone. Most tests prepare values with
 * DIRECT, which leaves no history, then make EDIT changes through the tree and compare its stored
 * text after Undo and Redo. A few build an action themselves and call Perform and Undo on it,
 * without the manager. The last part repeats the pattern on a typed object, where changing the
 * type replaces a child. Actions go through the finder that the fixture installs, so removing or
 * renaming an object behind the history makes its undo fail.
 */
#include "Storage/UndoableAction.h"

#include "Storage/ChildCreateAction.h"
#include "Storage/ChildDeleteAction.h"
#include "Storage/RecallAction.h"
#include "Storage/TypeChangeAction.h"
#include "Storage/ValueChangeAction.h"
#include "core/Storage/UndoTestSupport.h"

#include <memory>
#include <random>

namespace Quorvane {
namespace {

using namespace Testing;

// Starts each test with three leaves of value 0, a snapshot of "3:0,0,0". They are created with
// DIRECT, so the tests can count actions from their own edits alone.
class UndoableActionTest : public UndoTreeTest {
protected:
    UndoableActionTest() { mGroup.CreateChildObject(0, 3, Object::DIRECT); }
    void SetValues(std::vector<int> values)
    {
        for (int i = 0; i < static_cast<int>(values.size()); ++i)
            LeafAt(i)->SetValue(ParameterValue(values[static_cast<std::size_t>(i)]), Object::DIRECT);
    }
};

TEST_F(UndoableActionTest, TwoValueChangesMergeAndUndoToTheFirstOldValue)
{
    SetValues({5, 6, 7});
    LeafAt(1)->SetValue(ParameterValue(10), Object::EDIT);
    LeafAt(1)->SetValue(ParameterValue(20), Object::EDIT);
    // Both edits hit the same leaf in the same transaction, so one action remains. It keeps the
    // first old value, 6, and the last new value, 20; the 10 in between is never restored.
    EXPECT_EQ(mManager.GetNumActions(0), 1);
    EXPECT_EQ(mManager.GetTotalUnits(), 10);
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(Snapshot(), "3:5,6,7");
    EXPECT_TRUE(mManager.Redo());
    EXPECT_EQ(Snapshot(), "3:5,20,7");
}

TEST_F(UndoableActionTest, UndoOfAValueChangeWhoseObjectIsGoneFailsAndClearsHistory)
{
    LeafAt(2)->SetValue(ParameterValue(9), Object::EDIT);
    // This removal is not recorded, so the history still holds a value change for leaf 2, which
    // the finder can no longer reach. The failed undo drops the history but the manager stays
    // dirty, because the edit was not taken back.
    mGroup.RemoveChildObjects(2, 1, true);
    EXPECT_FALSE(mManager.Undo());
    EXPECT_FALSE(mManager.CanUndo());
    EXPECT_TRUE(mManager.IsDirty());
}

TEST_F(UndoableActionTest, DeletedChildrenComeBackInPlaceWithTheirContents)
{
    SetValues({1, 2, 3});
    mGroup.CreateChildObject(3, 1, Object::DIRECT);
    LeafAt(3)->SetValue(ParameterValue(4), Object::DIRECT);
    ASSERT_TRUE(mGroup.DeleteChildObject(1, 2, Object::EDIT));
    EXPECT_EQ(Snapshot(), "2:1,4");
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(Snapshot(), "4:1,2,3,4");
    // Names have to run by position again, with no gap and no duplicate, once the two leaves are
    // back between their neighbours.
    EXPECT_EQ(ChildNames(mGroup), (std::vector<std::string>{"0", "1", "2", "3"}));
    // Redo saves afresh: a change made after the undo survives the next undo.
    LeafAt(2)->SetValue(ParameterValue(30), Object::DIRECT);
    EXPECT_TRUE(mManager.Redo());
    EXPECT_EQ(Snapshot(), "2:1,4");
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(Snapshot(), "4:1,2,30,4");
}

TEST_F(UndoableActionTest, DeletingUnstorableChildrenSavesTheNearestStorableAncestor)
{
    // Set before the creation, so leaves 3 and 4 cannot store themselves while the first three
    // can. The undo then depends on the group's own text, "5:1,2,3,4,5", which is read back
    // through SetValue and so works even for unstorable leaves.
    Leaf::sNextStorable = false;
    mGroup.CreateChildObject(3, 2, Object::DIRECT);
    SetValues({1, 2, 3, 4, 5});
    ASSERT_TRUE(mGroup.DeleteChildObject(3, 2, Object::EDIT));
    EXPECT_EQ(Snapshot(), "3:1,2,3");
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(Snapshot(), "5:1,2,3,4,5");
}

TEST_F(UndoableActionTest, DeletionOfNothingSucceedsWithoutTouchingAnything)
{
    // An empty range counts as success in both directions. The action is run without the manager,
    // so the result comes from the action alone.
    ChildDeleteAction action(&mGroup, 0, 0);
    EXPECT_TRUE(action.Perform());
    EXPECT_TRUE(action.Undo());
    EXPECT_EQ(mGroup.GetNumChildren(), 3);
}

TEST_F(UndoableActionTest, CreatedChildGetsDefaultsAndUndoDeletesIt)
{
    // The return value is the number of children created. Both belong to one action, so a single
    // undo goes from 5 children back to 3.
    EXPECT_EQ(mGroup.CreateChildObject(1, 2, Object::EDIT), 2);
    EXPECT_EQ(mGroup.GetNumChildren(), 5);
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(mGroup.GetNumChildren(), 3);
    EXPECT_TRUE(mManager.Redo());
    EXPECT_EQ(mGroup.GetNumChildren(), 5);
}

TEST_F(UndoableActionTest, CreateThenReadInOneTransactionMergesAndRedoesBoth)
{
    ASSERT_EQ(mGroup.CreateChildObject(3, 1, Object::EDIT), 1);
    ASSERT_TRUE(LeafAt(3)->ReadFromBufferAsEditTransaction("77"));
    // The read merges into the creation. Undo therefore only has to remove the child, while redo
    // must create it and then read "77" into it; a redo of the creation alone would end in
    // "4:0,0,0,0".
    EXPECT_EQ(mManager.GetNumActions(0), 1);
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(Snapshot(), "3:0,0,0");
    EXPECT_TRUE(mManager.Redo());
    EXPECT_EQ(Snapshot(), "4:0,0,0,77");
}

// Like a message whose fields are all at their zero values: the empty
// buffer is a valid stored state (value 0), unlike the defaults (5).
class ZeroStateLeaf : public Leaf {
public:
    using Leaf::Leaf;
    bool ReadFromBuffer(const std::string& buffer) override
    {
        // Leaf refuses an empty buffer, so that case is handled here and other text is left to the
        // base class.
        if (!buffer.empty())
            return Leaf::ReadFromBuffer(buffer);
        SetValue(ParameterValue(0), DIRECT);
        return true;
    }
    bool RecallDefaultSettings() override
    {
        SetValue(ParameterValue(5), DIRECT);
        return true;
    }
};

TEST_F(UndoableActionTest, CreateThenReadOfAnEmptyStateRedoesTheRead)
{
    DynamicSizeObjectGroup<ZeroStateLeaf, 0> group("Zero");
    mRoot.AddChildObject(&group);
    ASSERT_EQ(group.CreateChildObject(0, 1, Object::EDIT), 1);
    EXPECT_EQ(group.GetChildObject(0)->GetValue(), ParameterValue(5));
    ASSERT_TRUE(group.GetChildObject(0)->ReadFromBufferAsEditTransaction(""));
    EXPECT_EQ(group.GetChildObject(0)->GetValue(), ParameterValue(0));
    EXPECT_EQ(mManager.GetNumActions(0), 1);

    ASSERT_TRUE(mManager.Undo());
    EXPECT_EQ(group.GetNumChildren(), 0);
    // Redo has to tell a read of an empty state from no read at all. If an empty buffer were taken
    // to mean that nothing was read, the child would keep its default of 5 instead of 0.
    ASSERT_TRUE(mManager.Redo());
    ASSERT_EQ(group.GetNumChildren(), 1);
    EXPECT_EQ(group.GetChildObject(0)->GetValue(), ParameterValue(0)) << "the read state, not the defaults";
    // The group is a local that dies before mRoot and mManager. The history about its children is
    // dropped and the group is taken out of the tree while it is still alive.
    mManager.ClearUndoHistory();
    mRoot.RemoveChildObjects(mRoot.GetChildIndex(&group), 1, false);
}

TEST_F(UndoableActionTest, UndoOfACreatedChildThatWasRenamedFails)
{
    ASSERT_EQ(mGroup.CreateChildObject(3, 1, Object::EDIT), 1);
    // The created child no longer answers to the name it had when the action was recorded. Undo
    // must then fail and leave all 4 children, not delete another one.
    LeafAt(3)->SetName("renamed");
    EXPECT_FALSE(mManager.Undo());
    EXPECT_EQ(mGroup.GetNumChildren(), 4);
    EXPECT_TRUE(mManager.IsDirty());
}

TEST_F(UndoableActionTest, RecallWhoseApplyFailsFailsPerformAfterSaving)
{
    LeafAt(0)->mFailRecall = true;
    RecallDefaultSettingsAction action(LeafAt(0));
    EXPECT_FALSE(action.Perform());
    EXPECT_FALSE(action.IsApplied());
    // Moves the value away from the saved 0, since otherwise the undo below would have no visible
    // effect to check.
    LeafAt(0)->SetValue(ParameterValue(5), Object::DIRECT);
    EXPECT_TRUE(action.Undo());  // the saved state was kept
    EXPECT_EQ(LeafAt(0)->GetValue(), ParameterValue(0));
}

TEST_F(UndoableActionTest, RecallUndoRestoresAndRedoRecallsAgain)
{
    LeafAt(0)->SetValue(ParameterValue(8), Object::DIRECT);
    ASSERT_TRUE(LeafAt(0)->RecallDefaultSettingsAsEditTransaction());
    EXPECT_EQ(LeafAt(0)->GetValue(), ParameterValue(0));
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(LeafAt(0)->GetValue(), ParameterValue(8));
    EXPECT_TRUE(mManager.Redo());
    EXPECT_EQ(LeafAt(0)->GetValue(), ParameterValue(0));
}

TEST_F(UndoableActionTest, ActionsFailWithoutAFinder)
{
    ValueChangeAction action(LeafAt(0), ParameterValue(3));
    // The action was built while a finder existed, which shows that the lookup happens in Perform
    // and Undo and not in the constructor. The next fixture installs its own finder.
    UndoableAction::SetObjectFinder(nullptr);
    EXPECT_FALSE(action.Perform());
    EXPECT_FALSE(action.Undo());
}

// Random value edits, creations and deletions in random transactions: undoing
// everything gives back the state before, redoing everything the state after.
TEST_F(UndoableActionTest, RandomEditsUndoAndRedoToTheSnapshots)
{
    for (unsigned seed = 1; seed <= 5; ++seed) {
        mManager.ClearUndoHistory();
        // Fixed seeds give the same edits on each run, so a seed named in a failure message can be
        // replayed. Each round starts from the tree the previous round left after its redo.
        std::mt19937 random(seed);
        const std::string before = Snapshot();
        for (int edit = 0; edit < 40; ++edit) {
            if (random() % 4 == 0)
                mManager.BeginNewTransaction("T" + std::to_string(edit));
            const int size = mGroup.GetNumChildren();
            const unsigned kind = random() % 3;
            // An empty group can only grow. A deletion drawn with a single leaf left becomes a
            // value edit instead, so with size 1 and kind 1 leaf 0 gets a new value and the group
            // never becomes empty.
            if (kind == 0 || size == 0) {
                mGroup.CreateChildObject(static_cast<int>(random() % static_cast<unsigned>(size + 1)), 1 + static_cast<int>(random() % 2), Object::EDIT);
            } else if (kind == 1 && size > 1) {
                mGroup.DeleteChildObject(static_cast<int>(random() % static_cast<unsigned>(size)), 1, Object::EDIT);
            } else {
                LeafAt(static_cast<int>(random() % static_cast<unsigned>(size)))
                    ->SetValue(ParameterValue(static_cast<std::int32_t>(1 + random() % 900)), Object::EDIT);
            }
        }
        const std::string after = Snapshot();
        // Dirty with nothing to undo means the history was dropped. Without this check the undo
        // loop would be skipped and the failure would show up only as a snapshot mismatch.
        ASSERT_FALSE(mManager.IsDirty() && !mManager.CanUndo()) << "history lost, seed " << seed;
        while (mManager.CanUndo())
            ASSERT_TRUE(mManager.Undo()) << "seed " << seed;
        EXPECT_EQ(Snapshot(), before) << "seed " << seed;
        while (mManager.CanRedo())
            ASSERT_TRUE(mManager.Redo()) << "seed " << seed;
        EXPECT_EQ(Snapshot(), after) << "seed " << seed;
    }
}

} // namespace
} // namespace Quorvane

namespace Quorvane {
namespace {

using namespace Testing;

// Recalls 42 as its default.
class TypedLeaf : public Leaf {
public:
    using Leaf::Leaf;
    bool RecallDefaultSettings() override
    {
        SetValue(ParameterValue(42), DIRECT);
        return true;
    }
};

// A typed object: a "Type" value and an "Object" child that a type change
// replaces. Stores "type:object value".
class TypedHolder : public ServerObject {
public:
    explicit TypedHolder(const char* name) : ServerObject(name)
    {
        AddChildObject(&mType);
        AddChildObject(mObject.get());
    }
    // The children are a member and an object held by mObject. They are detached here because both
    // are destroyed before the base class destructor runs.
    ~TypedHolder() override { RemoveChildObjects(0, GetNumChildren(), false); }

    bool IsStorable() override { return true; }
    bool WriteToBuffer(std::string& buffer) override
    {
        buffer = std::to_string(mType.GetValue().GetAsInt()) + ":" + std::to_string(mObject->GetValue().GetAsInt());
        return true;
    }
    bool ReadFromBuffer(const std::string& buffer) override
    {
        const std::size_t colon = buffer.find(':');
        if (colon == std::string::npos)
            return false;
        // The type goes first: its change can reach HandleChildValueChanged, which replaces
        // mObject. With "0:7" in the other order, the 7 could be written to a leaf that is then
        // thrown away.
        mType.SetValue(ParameterValue(std::stoi(buffer.substr(0, colon))), DIRECT);
        mObject->SetValue(ParameterValue(std::stoi(buffer.substr(colon + 1))), DIRECT);
        return true;
    }
    void HandleChildValueChanged(Object* child, ChangeType) override
    {
        if (child != &mType)
            return;
        auto replacement = std::make_unique<TypedLeaf>("Object");
        // The tree is switched to the new leaf before mObject is assigned, because that assignment
        // destroys the old leaf. The new one starts at 0; its default of 42 appears only after a
        // recall.
        ReplaceChildObject(1, replacement.get(), false);
        mObject = std::move(replacement);
        ++mReplacements;
    }
    UndoableAction* CreateTypeChange(const ParameterValue& type) { return new TypeChangeAction(&mType, this, type); }

    Leaf mType{"Type"};
    std::unique_ptr<Leaf> mObject = std::make_unique<Leaf>("Object");
    int mReplacements = 0;
};

// The holder hangs below mRoot so that the fixture's finder can reach it. State() reads the
// holder, as Snapshot() covers only mGroup.
class TypeChangeTest : public UndoTreeTest {
protected:
    TypeChangeTest() { mRoot.AddChildObject(&mHolder); }
    std::string State()
    {
        std::string state;
        mHolder.WriteToBuffer(state);
        return state;
    }
    TypedHolder mHolder{"Holder"};
};

TEST_F(TypeChangeTest, TypeChangeRecallsDefaultsAndUndoRestoresTheOldState)
{
    mHolder.mObject->SetValue(ParameterValue(7), Object::DIRECT);
    ASSERT_EQ(State(), "0:7");
    ASSERT_TRUE(mManager.Perform(mHolder.CreateTypeChange(ParameterValue(3)), "Type"));
    // The replacement leaf starts at 0, so 42 shows that the defaults were recalled on the new
    // object after the type was set.
    EXPECT_EQ(State(), "3:42");
    // A second change in the same transaction merges; undo goes back to the first state.
    ASSERT_TRUE(mManager.Perform(mHolder.CreateTypeChange(ParameterValue(5)), ""));
    EXPECT_EQ(mManager.GetNumActions(0), 1);
    EXPECT_EQ(State(), "5:42");
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(State(), "0:7");
    EXPECT_TRUE(mManager.Redo());
    // The merged action redoes to the last type, 5, and not to the 3 that came between.
    EXPECT_EQ(State(), "5:42");
    EXPECT_TRUE(mManager.Undo());
    EXPECT_EQ(State(), "0:7");
}

} // namespace
} // namespace Quorvane
