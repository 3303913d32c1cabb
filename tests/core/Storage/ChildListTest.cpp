/*
 * Checks how a ServerObject keeps its list of children, from adding and removing to rearranging,
 * replacing and copying, and what it reports about each change. The shared fixture gives a parent
 * three children and lets the parent's hooks and a listener write into one log, so a test can
 * compare the order of calls as well as the resulting names. Later tests use a FakePerformance to
 * see how changes pass through a subrate pass, and when new children are activated: from a task
 * queue if the context has one, at once if not.
 */
#include "Storage/ServerObject.h"

#include "System/TaskQueue.h"

#include "core/Storage/ObjectTestSupport.h"

#include <memory>

namespace Quorvane {
namespace {

using namespace Testing;

class ChildListTest : public ObjectTest {
protected:
    // The listener joins after the three adds, and clearing the log drops what those adds wrote,
    // so a test starts with an empty log and A, B and C at indexes 0, 1 and 2.
    ChildListTest()
    {
        mParent.AddChildObject(&mA);
        mParent.AddChildObject(&mB);
        mParent.AddChildObject(&mC);
        mParent.AddListener(&mListener);
        mLog.clear();
    }

    // Declared before the listener and the parent, which both hold its address, so it is destroyed
    // after them.
    std::vector<std::string> mLog;
    RecordingListener mListener{&mLog, "listener"};  // outlives the objects it hears
    HookRecorder mParent{"Parent", &mLog};
    ServerObject mA{"A"};
    ServerObject mB{"B"};
    ServerObject mC{"C"};
};

// The index passed in, and the position that hook and listener must be told. They differ when the
// index is not a valid place: 17 with three children is reported as 3.
struct InsertCase {
    int index;
    int reportedIndex;
    std::vector<std::string> order;
};

class AddChildObjectsTest : public ChildListTest, public testing::WithParamInterface<InsertCase> {};

TEST_P(AddChildObjectsTest, InsertsAtTheIndexOrAppends)
{
    const InsertCase& c = GetParam();
    ServerObject x("X");
    ServerObject y("Y");
    Object* added[] = {&x, &y};
    EXPECT_TRUE(mParent.AddChildObjects(added, 2, c.index));
    EXPECT_EQ(ChildNames(mParent), c.order);
    EXPECT_EQ(x.GetParent(), &mParent);
    const std::string at = std::to_string(c.reportedIndex);
    EXPECT_EQ(mLog, (std::vector<std::string>{"HandleChildrenAdded " + at + " 2",
                        "listener: ChildAdded " + at + " 2 @Parent"}));
    // X and Y are locals and die before the fixture's parent, so the list is emptied first. The
    // count 5 is the three fixture children plus these two.
    mParent.RemoveChildObjects(0, 5, false);
}

// The indexes -1, 3 and 17 append after C, while 0 and 1 push existing children back. X and Y stay
// in the order of the array throughout.
INSTANTIATE_TEST_SUITE_P(Cases, AddChildObjectsTest,
    testing::Values(InsertCase{-1, 3, {"A", "B", "C", "X", "Y"}}, InsertCase{3, 3, {"A", "B", "C", "X", "Y"}},
        InsertCase{17, 3, {"A", "B", "C", "X", "Y"}}, InsertCase{1, 1, {"A", "X", "Y", "B", "C"}},
        InsertCase{0, 0, {"X", "Y", "A", "B", "C"}}));

TEST_F(ChildListTest, FirstChildGoesToIndexZeroAndBadArgumentsAreRefused)
{
    ServerObject empty("Empty");
    ServerObject child("Child");
    Object* one[] = {&child};
    // Index 5 lies beyond an empty list, so the child lands at 0.
    EXPECT_TRUE(empty.AddChildObjects(one, 1, 5));
    EXPECT_EQ(empty.GetChildIndex(&child), 0);

    // One null entry must refuse the whole call, not just that entry: the valid child in front of
    // it is not added either, and the log stays empty.
    Object* withNull[] = {&child, nullptr};
    EXPECT_FALSE(mParent.AddChildObjects(withNull, 2, 0));
    EXPECT_FALSE(mParent.AddChildObjects(one, 0, 0));
    EXPECT_FALSE(mParent.AddChildObjects(nullptr, 1, 0));
    EXPECT_EQ(mParent.GetNumChildren(), 3);
    EXPECT_TRUE(mLog.empty());
}

TEST_F(ChildListTest, RemovalCallsHooksThenListenersAndDetaches)
{
    EXPECT_TRUE(mParent.RemoveChildObjects(1, 1, false));
    EXPECT_EQ(ChildNames(mParent), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(mB.GetParent(), nullptr);
    EXPECT_EQ(mLog, (std::vector<std::string>{"HandleChildAboutToBeRemoved 1 1", "HandleChildrenRemoved 1 1",
                        "listener: ChildRemoved 1 1 @Parent"}));
}

TEST_F(ChildListTest, RemovalPastTheEndReportsWhatWasRemoved)
{
    // Ten children are asked for from index 1, but only B and C are there, so the hooks and the
    // listener are told 2 and not 10.
    EXPECT_TRUE(mParent.RemoveChildObjects(1, 10, false));
    EXPECT_EQ(ChildNames(mParent), (std::vector<std::string>{"A"}));
    EXPECT_EQ(mLog, (std::vector<std::string>{"HandleChildAboutToBeRemoved 1 2", "HandleChildrenRemoved 1 2",
                        "listener: ChildRemoved 1 2 @Parent"}));
}

struct BadDeleteCase {
    int index;
    int count;
};

class BadDeleteTest : public ChildListTest, public testing::WithParamInterface<BadDeleteCase> {};

TEST_P(BadDeleteTest, IsRefusedAndChangesNothing)
{
    const BadDeleteCase& c = GetParam();
    // The children are fixture members and not heap objects, so this call fits here only because
    // it is refused.
    EXPECT_FALSE(mParent.DeleteChildObject(c.index, c.count, Object::DIRECT));
    EXPECT_FALSE(mParent.RemoveChildObjects(c.index, c.count, false));
    EXPECT_EQ(mParent.GetNumChildren(), 3);
    EXPECT_TRUE(mLog.empty());
}

// With three children the valid indexes are 0 to 2, which makes 3 the first one past the end. The
// counts 0 and -2 stand for empty and negative ranges.
INSTANTIATE_TEST_SUITE_P(Cases, BadDeleteTest,
    testing::Values(BadDeleteCase{-1, 1}, BadDeleteCase{0, 0}, BadDeleteCase{0, -2}, BadDeleteCase{3, 1},
        BadDeleteCase{99, 1}));

TEST_F(ChildListTest, DeleteChildObjectDeletesTheChildren)
{
    Census::Reset();
    // Made with new because DeleteChildObject destroys them. Appended behind A, B and C, they sit
    // at indexes 3 and 4.
    Object* added[] = {new CountedObject("D"), new CountedObject("E")};
    mParent.AddChildObjects(added, 2, -1);
    EXPECT_TRUE(mParent.DeleteChildObject(3, 2, Object::DIRECT));
    EXPECT_EQ(Census::Alive(), 0);
    EXPECT_EQ(Census::sDestroyed, 2);

    // The deletion above left three children again, so the next one appended is once more at index
    // 3.
    added[0] = new CountedObject("F");
    mParent.AddChildObjects(added, 1, -1);
    EXPECT_TRUE(mParent.DeleteChildObject(3, 1, static_cast<Object::ChangeType>(9)));  // as DIRECT
    EXPECT_EQ(Census::Alive(), 0);

    added[0] = new CountedObject("G");
    mParent.AddChildObjects(added, 1, -1);
    // EDIT outside a performance: no action exists, so the deletion is direct.
    EXPECT_TRUE(mParent.DeleteChildObject(3, 1, Object::EDIT));
    EXPECT_EQ(Census::Alive(), 0);
}

// positions[i] is the new index of the child now at i. With {2, 0, 1}, A goes to 2, B to 0 and C
// to 1, which gives B, C, A.
struct RearrangeCase {
    std::vector<int> positions;
    std::vector<std::string> order;
};

class RearrangeTest : public ChildListTest, public testing::WithParamInterface<RearrangeCase> {};

TEST_P(RearrangeTest, MovesEachChildToItsNewIndexOrIgnoresTheVector)
{
    const RearrangeCase& c = GetParam();
    mParent.RearrangeChildObject(c.positions, Object::EDIT);
    EXPECT_EQ(ChildNames(mParent), c.order);
    // An accepted vector logs two lines, one from the hook and one from the listener, and an
    // ignored one logs none. The identity order is not among the cases, since this check would
    // take it for an ignored vector.
    const bool changed = c.order != std::vector<std::string>{"A", "B", "C"};
    EXPECT_EQ(mLog.size(), changed ? 2u : 0u);
}

// The vectors to be ignored have, in turn, a position used twice, one past the end, a negative
// one, too few entries and none at all.
INSTANTIATE_TEST_SUITE_P(Cases, RearrangeTest,
    testing::Values(RearrangeCase{{2, 0, 1}, {"B", "C", "A"}}, RearrangeCase{{1, 2, 0}, {"C", "A", "B"}},
        RearrangeCase{{0, 0, 1}, {"A", "B", "C"}}, RearrangeCase{{0, 3, 1}, {"A", "B", "C"}},
        RearrangeCase{{0, -1, 1}, {"A", "B", "C"}}, RearrangeCase{{1, 0}, {"A", "B", "C"}},
        RearrangeCase{{}, {"A", "B", "C"}}));

TEST_F(ChildListTest, RearrangementTellsHookAndListenersTheVector)
{
    // The hook records just the number of positions, while the listener records the vector itself.
    mParent.RearrangeChildObject({2, 0, 1}, Object::DIRECT);
    EXPECT_EQ(mLog, (std::vector<std::string>{"HandleChildrenRearranged 3",
                        "listener: ChildRearranged 2 0 1 @Parent"}));
}

TEST_F(ChildListTest, ReplaceChildObjectSwapsOneEntry)
{
    struct Copier : ServerObject {
        using ServerObject::ServerObject;
        // Notes the source instead of copying from it, which shows that a replacement with true as
        // last argument is handed the child it replaces.
        void CopyFrom(Object* source) override { copiedFrom = source; }
        Object* copiedFrom = nullptr;
    };
    Copier replacement("Replacement");

    EXPECT_TRUE(mParent.ReplaceChildObject(1, &replacement, true));
    EXPECT_EQ(ChildNames(mParent), (std::vector<std::string>{"A", "Replacement", "C"}));
    EXPECT_EQ(replacement.GetParent(), &mParent);
    EXPECT_EQ(mB.GetParent(), nullptr);
    EXPECT_EQ(replacement.copiedFrom, &mB);
    // Both notifications carry B, the outgoing child, and the parent's add and remove hooks log
    // nothing.
    EXPECT_EQ(mLog, (std::vector<std::string>{"listener: ChildAboutToChange 1 B @Parent",
                        "listener: ChildChanged 1 B @Parent"}));

    mLog.clear();
    EXPECT_FALSE(mParent.ReplaceChildObject(3, &mB, false));
    EXPECT_FALSE(mParent.ReplaceChildObject(0, nullptr, false));
    EXPECT_TRUE(mLog.empty());
    mParent.ReplaceChildObject(1, &mB, false);  // put B back before the copier dies
}

TEST_F(ChildListTest, CopyFromPairsChildrenByName)
{
    // Declared before the value objects, which get its address, so it outlives them.
    RangeDescriptor range(0, 100);
    struct Holder : ServerObject {
        Holder(const char* name, RangeDescriptor* range) : ServerObject(name), value("Value", range)
        {
            AddChildObject(&value);
        }
        ValueObject value;
    };
    struct CopyingValue : ValueObject {
        using ValueObject::ValueObject;
        void CopyFrom(Object* source) override { SetValue(source->GetValue(), DIRECT); }
    };
    ServerObject source("Source");
    CopyingValue sourceLevel("Level", &range);
    CopyingValue sourceOnly("OnlyInSource", &range);
    sourceLevel.ApplyValue(ParameterValue(77));
    // The child without a partner goes first, so Level is at index 1 here but at 0 in the target.
    // Pairing by position would pick the wrong source.
    source.AddChildObject(&sourceOnly);
    source.AddChildObject(&sourceLevel);

    ServerObject target("Target");
    CopyingValue targetLevel("Level", &range);
    target.AddChildObject(&targetLevel);
    target.CopyFrom(&source);
    EXPECT_EQ(targetLevel.GetValue(), ParameterValue(77));
    EXPECT_EQ(target.GetNumChildren(), 1);
}

TEST_F(ChildListTest, ChildListIsSwappedOnTheSubrateSideWhenNotDirect)
{
    FakePerformance performance("Performance");
    performance.mCanModifyDirectly = false;
    ServerObject x("X");
    ServerObject y("Y");
    {
        SubratePass subrate(mContext.GetSubrateTransactionFifo());
        performance.AddChildObject(&x);
        EXPECT_EQ(performance.mActivatedOn, subrate.GetId());
        performance.AddChildObject(&y);
        // X moves to 1 and Y to 0, so the removal at index 0 takes Y and leaves X. Two adds, this
        // move and the removal make the four runs counted below.
        performance.RearrangeChildObject({1, 0}, Object::DIRECT);
        performance.RemoveChildObjects(0, 1, false);
        EXPECT_EQ(subrate.GetRunCount(), 4u);
    }
    EXPECT_EQ(ChildNames(performance), (std::vector<std::string>{"X"}));
    EXPECT_EQ(performance.Log(), (std::vector<std::string>{"ActivateChildObject 0", "HandleChildrenAdded 0 1",
                                     "ActivateChildObject 1", "HandleChildrenAdded 1 1",
                                     "HandleChildrenRearranged 2", "HandleChildAboutToBeRemoved 0 1",
                                     "HandleChildrenRemoved 0 1"}));
}

// Puts a TaskQueue among the context's components, so that activation waits until a test runs the
// queue.
class ActivationTest : public ObjectTest {
protected:
    ActivationTest() { mQueue = &mContext.GetComponents().Emplace<TaskQueue>(); }

    TaskQueue* mQueue = nullptr;
};

TEST_F(ActivationTest, NewChildrenOfAnActivePerformanceStartOnTheEngineQueue)
{
    FakePerformance performance("Performance");
    ServerObject x("X");
    ServerObject y("Y");
    Object* added[] = {&x, &y};
    performance.AddChildObjects(added, 2, -1);
    EXPECT_EQ(performance.Log(), (std::vector<std::string>{"HandleChildrenAdded 0 2"}));

    // One task serves both children of the call and activates them in index order.
    EXPECT_EQ(mQueue->RunPending(), 1);
    EXPECT_EQ(performance.Log(), (std::vector<std::string>{"HandleChildrenAdded 0 2", "ActivateChildObject 0",
                                     "ActivateChildObject 1"}));
}

TEST_F(ActivationTest, InactivePerformanceActivatesNothing)
{
    FakePerformance performance("Performance");
    performance.mActive = false;
    ServerObject x("X");
    performance.AddChildObject(&x);
    EXPECT_EQ(mQueue->GetPendingCount(), 0u);
}

TEST_F(ActivationTest, ActivationOfAVanishedObjectIsSkipped)
{
    auto performance = std::make_unique<FakePerformance>("Performance");
    ServerObject x("X");
    performance->AddChildObject(&x);
    // The activation is still queued here, so the task outlives the object it was meant for.
    performance.reset();
    EXPECT_EQ(mQueue->RunPending(), 1);  // runs, finds nothing, does nothing
}

// Built on ObjectTest directly, so there is no queue. Activation then comes before
// HandleChildrenAdded, the reverse of the queued order.
TEST_F(ObjectTest, WithoutAnEngineQueueActivationRunsAtOnce)
{
    FakePerformance performance("Performance");
    ServerObject x("X");
    performance.AddChildObject(&x);
    EXPECT_EQ(performance.Log(), (std::vector<std::string>{"ActivateChildObject 0", "HandleChildrenAdded 0 1"}));
}

} // namespace
} // namespace Quorvane
