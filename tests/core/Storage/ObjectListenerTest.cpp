/*
 * Checks how an object delivers events to its registered listeners, and how a listener bound to
 * one object follows it, moves away and lets go. Tests trigger Notify calls on a ServerObject and
 * compare the text log that recording listeners write with the expected lines, so both the events
 * and their order are checked. Listeners may add, remove, rebind or destroy things from inside a
 * callback. A removal made then nulls the entry and puts the object in a cleanup set, and the list
 * is compacted when the outermost delivery ends. Declaration order matters in the test bodies,
 * because a dying object still notifies the listeners it holds.
 */
#include "Storage/ObjectListener.h"

#include "Storage/ServerObjectListener.h"

#include "core/Storage/ObjectTestSupport.h"

#include <memory>
#include <utility>

namespace Quorvane {
namespace ObjectListenerTests {

using namespace Testing;

// Listeners here are locals of the tests, which end before the fixture's
// object: the object lets them go first.
class ListenedObject : public ServerObject {
public:
    using ServerObject::ServerObject;
    using ServerObject::RemoveAllListeners;
};

// The base fixture installs the context before mObject is built, which the ServerObject
// constructor needs, and takes it away after mObject is gone.
class ListenerDeliveryTest : public ObjectTest {
protected:
    // Runs after the test body and before the fixture is destroyed. The destructor of mObject
    // announces ObjectDeleted, and by then the listeners and mLog, which is declared after
    // mObject, no longer exist.
    void TearDown() override { mObject.RemoveAllListeners(); }

    ListenedObject mObject{"Object"};
    std::vector<std::string> mLog;
};

// Registration is a set in effect but keeps its order: the second AddListener of first neither
// adds an entry nor moves it behind second. Three calls therefore give two log lines.
TEST_F(ListenerDeliveryTest, ListenersAreCalledInRegistrationOrderAndOnce)
{
    RecordingListener first(&mLog, "first");
    RecordingListener second(&mLog, "second");
    mObject.AddListener(&first);
    mObject.AddListener(&second);
    mObject.AddListener(&first);  // already there
    mObject.NotifyValueChanged();
    EXPECT_EQ(mLog, (std::vector<std::string>{"first: ObjectValueChanged @Object", "second: ObjectValueChanged @Object"}));

    RecordingListener stranger(&mLog, "stranger");
    mObject.RemoveListener(&stranger);  // never added: nothing changes
    mObject.RemoveListener(nullptr);
    mLog.clear();
    mObject.NotifyValueChanged();
    EXPECT_EQ(mLog.size(), 2u);
}

// mObject has no children here, so the indexes and counts are arbitrary numbers that must arrive
// unchanged. Each slot has to show up once, in the order of the calls.
TEST_F(ListenerDeliveryTest, EverySlotReachesItsListenerSlot)
{
    RecordingListener listener(&mLog);
    mObject.AddListener(&listener);
    ServerObject child("Child");
    mObject.NotifyEnablementChanged();
    mObject.NotifyRenamed();
    mObject.NotifyValueAboutToChange();
    mObject.NotifyValueChanged();
    mObject.NotifyValueDescriptorReassigned();
    mObject.NotifyObjectInfoChanged();
    mObject.NotifyDatabaseIdChanged();
    mObject.NotifyChildAboutToChange(3, &child);
    mObject.NotifyChildChanged(3, &child);
    mObject.NotifyChildAdded(1, 2);
    mObject.NotifyChildRemoved(4, 5);
    mObject.NotifyChildRearranged({2, 0, 1});
    // This only delivers the event. The object itself lives on until the fixture ends.
    mObject.NotifyObjectDeleted();
    EXPECT_EQ(mLog, (std::vector<std::string>{"ObjectEnablementChanged @Object", "ObjectRenamed @Object",
                        "ObjectValueAboutToChange @Object", "ObjectValueChanged @Object",
                        "ObjectValueDescriptorReassigned @Object", "ObjectInfoChanged @Object",
                        "ObjectDatabaseIdChanged @Object", "ChildAboutToChange 3 Child @Object",
                        "ChildChanged 3 Child @Object", "ChildAdded 1 2 @Object", "ChildRemoved 4 5 @Object",
                        "ChildRearranged 2 0 1 @Object", "ObjectDeleted @Object"}));
}

// A listener may leave during its own call without the next one being skipped. The first delivery
// gives two lines and the second gives one, from stayer alone.
TEST_F(ListenerDeliveryTest, ListenerRemovingItselfIsNotCalledAgain)
{
    RecordingListener quitter(&mLog, "quitter");
    RecordingListener stayer(&mLog, "stayer");
    quitter.mOnEvent = [&](const std::string&) { mObject.RemoveListener(&quitter); };
    mObject.AddListener(&quitter);
    mObject.AddListener(&stayer);

    mObject.NotifyValueChanged();
    mObject.NotifyValueChanged();
    EXPECT_EQ(mLog, (std::vector<std::string>{"quitter: ObjectValueChanged @Object", "stayer: ObjectValueChanged @Object",
                        "stayer: ObjectValueChanged @Object"}));
}

// The entry of removed is nulled while the delivery is still at remover, so the loop passes over
// the hole and goes on to last without positions shifting under it.
TEST_F(ListenerDeliveryTest, ListenerRemovingALaterOneSkipsIt)
{
    RecordingListener remover(&mLog, "remover");
    RecordingListener removed(&mLog, "removed");
    RecordingListener last(&mLog, "last");
    remover.mOnEvent = [&](const std::string&) { mObject.RemoveListener(&removed); };
    mObject.AddListener(&remover);
    mObject.AddListener(&removed);
    mObject.AddListener(&last);

    mObject.NotifyRenamed();
    EXPECT_EQ(mLog, (std::vector<std::string>{"remover: ObjectRenamed @Object", "last: ObjectRenamed @Object"}));
    // The hole was compacted when the delivery ended, so no object is left waiting for cleanup.
    EXPECT_TRUE(mObject.GetListenerCleanupSet().empty());
}

// The first delivery covers the listeners present when it began, so late stays silent although it
// is registered by then. In the second one adder registers late again, which changes nothing, and
// late is called once.
TEST_F(ListenerDeliveryTest, ListenerAddedDuringADeliveryWaitsForTheNextOne)
{
    RecordingListener adder(&mLog, "adder");
    RecordingListener late(&mLog, "late");
    adder.mOnEvent = [&](const std::string&) { mObject.AddListener(&late); };
    mObject.AddListener(&adder);

    mObject.NotifyValueChanged();
    EXPECT_EQ(mLog, (std::vector<std::string>{"adder: ObjectValueChanged @Object"}));
    mLog.clear();
    mObject.NotifyValueChanged();
    EXPECT_EQ(mLog, (std::vector<std::string>{"adder: ObjectValueChanged @Object", "late: ObjectValueChanged @Object"}));
}

// Covers a delivery of one object running inside that of another. The sequence is: mObject
// notifies onA, onA makes other notify, onB removes itself from other, the inner delivery ends,
// onA looks at the cleanup set, the outer delivery ends. Compaction has to wait for that last
// step, even though the hole belongs to the inner object.
TEST_F(ListenerDeliveryTest, NestedDeliveriesCompactOnlyAtTheOutermostEnd)
{
    // Declared before other, because it is still registered when other is destroyed and then
    // receives ObjectDeleted.
    RecordingListener fresh(&mLog, "fresh");
    ServerObject other("Other");
    RecordingListener onA(&mLog, "onA");
    RecordingListener onB(&mLog, "onB");
    // Starts at -1 so that a callback that never ran can be told from one that found the set
    // without other, which gives 0.
    int nullEntriesSeenDuringA = -1;
    onB.mOnEvent = [&](const std::string&) { other.RemoveListener(&onB); };
    onA.mOnEvent = [&](const std::string&) {
        other.NotifyValueChanged();
        // B's delivery has ended, A's has not: B's entry is still nulled.
        std::lock_guard<std::mutex> lock(*other.GetMutex());
        // The set is keyed by object, so this asks whether other still waits for compaction. The
        // lock is held while the set is read.
        nullEntriesSeenDuringA = other.GetListenerCleanupSet().count(&other) ? 1 : 0;
    };
    mObject.AddListener(&onA);
    other.AddListener(&onB);

    mObject.NotifyValueChanged();
    EXPECT_EQ(nullEntriesSeenDuringA, 1);
    EXPECT_TRUE(other.GetListenerCleanupSet().empty());
    // The depth has to come back to zero, since cleanup depends on recognising the outermost
    // delivery.
    EXPECT_EQ(other.GetNotificationDepth(), 0);

    // The compacted list works on: B is gone, a new listener is called once.
    mLog.clear();
    other.AddListener(&fresh);
    other.NotifyValueChanged();
    EXPECT_EQ(mLog, (std::vector<std::string>{"fresh: ObjectValueChanged @Other"}));
}

// The exception passes through NotifyValueChanged to the caller. The depth, the cleanup set and
// the mutex must be restored on that path too, or later deliveries would look nested and never
// compact.
TEST_F(ListenerDeliveryTest, ThrowingListenerLeavesTheStateClean)
{
    RecordingListener thrower(&mLog, "thrower");
    RecordingListener removed(&mLog, "removed");
    thrower.mOnEvent = [&](const std::string&) {
        // The removal comes before the throw, so that there is a nulled entry which the unwinding
        // has to clean up.
        mObject.RemoveListener(&removed);
        throw std::runtime_error("listener failed");
    };
    mObject.AddListener(&thrower);
    mObject.AddListener(&removed);
    EXPECT_THROW(mObject.NotifyValueChanged(), std::runtime_error);
    EXPECT_EQ(mObject.GetNotificationDepth(), 0);
    EXPECT_TRUE(mObject.GetListenerCleanupSet().empty());
    // The mutex is free again.
    EXPECT_TRUE(mObject.GetMutex()->try_lock());
    // Gives back the lock that the successful try_lock above has taken.
    mObject.GetMutex()->unlock();
}

class PublishingTest : public ListenerDeliveryTest {
protected:
    // The publisher is a second receiver beside the listeners of an object. It is set in the
    // notification state of the context, so it hears from every published object of this context
    // without being registered with one. mPublisher is built before this body runs, so the pointer
    // is valid from the start.
    PublishingTest() { mContext.GetNotificationState().SetNotificationPublisher(&mPublisher); }
    // mPublisher dies before the base fixture destroys mObject. Without the reset, a published
    // mObject would announce its end to a destroyed publisher.
    ~PublishingTest() override { mContext.GetNotificationState().SetNotificationPublisher(nullptr); }

    RecordingListener mPublisher{&mLog, "publisher"};
};

TEST_F(PublishingTest, UnpublishedObjectsReachOnlyTheirListeners)
{
    RecordingListener listener(&mLog, "listener");
    mObject.AddListener(&listener);
    mObject.NotifyValueChanged();
    EXPECT_EQ(mLog, (std::vector<std::string>{"listener: ObjectValueChanged @Object"}));
}

TEST_F(PublishingTest, MarkingADescendantPublishesTheAncestorsAfterTheListeners)
{
    // Made before the children: their removal at the end still reaches it.
    RecordingListener listener(&mLog, "listener");
    ServerObject child("Child");
    ServerObject grandchild("Grandchild");
    mObject.AddChildObject(&child);
    child.AddChildObject(&grandchild);
    mObject.AddListener(&listener);

    // The walk goes from grandchild over child to mObject and marks the three of them, so a single
    // call is enough to publish the branch above an object.
    grandchild.MarkPublished();
    EXPECT_TRUE(child.IsPublished());
    EXPECT_TRUE(mObject.IsPublished());
    mObject.NotifyRenamed();
    EXPECT_EQ(mLog, (std::vector<std::string>{"listener: ObjectRenamed @Object", "publisher: ObjectRenamed @Object"}));
}

// Publishing travels upwards and is not inherited by children added later. The walk takes the
// first published object it meets as proof that the rest above is done, so an ancestor put on top
// afterwards stays unpublished.
TEST_F(PublishingTest, MarkPublishedStopsAtAPublishedObject)
{
    ServerObject child("Child");
    mObject.AddChildObject(&child);
    child.MarkPublished();
    ServerObject newcomer("Newcomer");
    child.AddChildObject(&newcomer);
    ServerObject top("Top");
    top.AddChildObject(&mObject);

    // mObject was published before it had a parent; the walk from the
    // already published child ends there.
    child.MarkPublished();
    EXPECT_FALSE(top.IsPublished());
    EXPECT_FALSE(newcomer.IsPublished());
    // Marks newcomer, meets child, which is already published, and stops before reaching mObject
    // or top.
    newcomer.MarkPublished();
    EXPECT_FALSE(top.IsPublished());
}

// The whole order at the end of an object: its parent reports the removal first, then the object
// reports its own deletion, and in both steps listeners come before the publisher.
TEST_F(PublishingTest, DestructionTellsListenersThenThePublisher)
{
    auto doomed = std::make_unique<ServerObject>("Doomed");
    mObject.AddChildObject(doomed.get());
    RecordingListener listener(&mLog, "listener");
    doomed->AddListener(&listener);
    // Also publishes mObject, which is why the publisher hears ChildRemoved as well. As this
    // follows AddChildObject, no ChildAdded line gets into the log.
    doomed->MarkPublished();
    RecordingListener parentListener(&mLog, "parent");
    mObject.AddListener(&parentListener);

    doomed.reset();
    EXPECT_EQ(mLog, (std::vector<std::string>{"parent: ChildRemoved 0 1 @Object", "publisher: ChildRemoved 0 1 @Object",
                        "listener: ObjectDeleted @Doomed", "publisher: ObjectDeleted @Doomed"}));
}

// The cleanup set refers to objects by address. If doomed stayed in it, the compaction at the end
// of the outer delivery would work on a destroyed object.
TEST_F(ListenerDeliveryTest, ObjectDestroyedDuringAnotherDeliveryIsLeftOutOfTheCompaction)
{
    auto doomed = std::make_unique<ServerObject>("Doomed");
    RecordingListener onDoomed(&mLog, "onDoomed");
    RecordingListener trigger(&mLog, "trigger");
    doomed->AddListener(&onDoomed);
    trigger.mOnEvent = [&](const std::string&) {
        doomed->RemoveListener(&onDoomed);  // nulled: goes into the cleanup set
        doomed.reset();                     // must leave the set again
    };
    mObject.AddListener(&trigger);
    mObject.NotifyValueChanged();
    EXPECT_TRUE(mObject.GetListenerCleanupSet().empty());
}

// Has no shared object, as these tests depend on whether the object or the listener dies first and
// declare both themselves.
class ServerObjectListenerTest : public ObjectTest {
protected:
    std::vector<std::string> mLog;
};

class RecordingServerObjectListener : public ServerObjectListener {
public:
    explicit RecordingServerObjectListener(std::vector<std::string>& log) : mLog(log) {}
    void ObjectValueChanged(Object* object) override { mLog.push_back(std::string("changed ") + object->GetName()); }
    // The base version must be called, because it drops the binding when the bound object dies.
    // The name is read first, while the object is still known to be usable.
    void ObjectDeleted(Object* object) override
    {
        mLog.push_back(std::string("deleted ") + object->GetName());
        ServerObjectListener::ObjectDeleted(object);
    }

private:
    std::vector<std::string>& mLog;
};

TEST_F(ServerObjectListenerTest, FollowsItsBoundObject)
{
    // Both objects are declared before the listener, so the listener is destroyed first and can
    // unregister from an object that still exists.
    ServerObject first("First");
    ServerObject second("Second");
    RecordingServerObjectListener listener(mLog);

    listener.SetServerObject(&first, false);
    first.NotifyValueChanged();
    // Binding to another object also ends the registration with the old one, so the caller has no
    // RemoveListener to do.
    listener.SetServerObject(&second, false);
    first.NotifyValueChanged();  // unbound: not heard
    second.NotifyValueChanged();
    listener.SetServerObject(&second, false);  // already bound: no second registration
    second.NotifyValueChanged();
    EXPECT_EQ(mLog, (std::vector<std::string>{"changed First", "changed Second", "changed Second"}));
    EXPECT_EQ(listener.GetServerObject(), &second);
}

// Here the object dies first. The binding becomes null, which keeps the later listener destructor
// away from the dead object.
TEST_F(ServerObjectListenerTest, DeletionOfTheBoundObjectUnbinds)
{
    auto object = std::make_unique<ServerObject>("Bound");
    RecordingServerObjectListener listener(mLog);
    listener.SetServerObject(object.get(), false);
    object.reset();
    EXPECT_EQ(listener.GetServerObject(), nullptr);
    EXPECT_EQ(mLog, (std::vector<std::string>{"deleted Bound"}));
}

TEST_F(ServerObjectListenerTest, DeletionOfAnotherObjectKeepsTheBinding)
{
    ServerObject bound("Bound");
    auto other = std::make_unique<ServerObject>("Other");
    RecordingServerObjectListener listener(mLog);
    listener.SetServerObject(&bound, false);
    // A plain registration beside the binding. The listener hears ObjectDeleted for other, but the
    // base class compares it with the bound object and keeps the binding.
    other->AddListener(&listener);
    other.reset();
    EXPECT_EQ(listener.GetServerObject(), &bound);
}

// SetServerObject is called from inside a delivery of the object being left. The old entry becomes
// a hole, after is still reached in the same round, and the hole is gone when the delivery ends.
TEST_F(ServerObjectListenerTest, RebindingItselfDuringADeliveryOfTheBoundObject)
{
    ServerObject first("First");
    ServerObject second("Second");
    struct Rebinding : RecordingServerObjectListener {
        using RecordingServerObjectListener::RecordingServerObjectListener;
        void ObjectValueChanged(Object* object) override
        {
            RecordingServerObjectListener::ObjectValueChanged(object);
            // The exchange clears next before the move, so the rebinding happens once and later
            // events find nothing to do.
            if (next != nullptr)
                SetServerObject(std::exchange(next, nullptr), false);
        }
        ServerObject* next = nullptr;
    } listener(mLog);
    RecordingListener after(&mLog, "after");
    listener.SetServerObject(&first, false);
    first.AddListener(&after);
    listener.next = &second;
    first.NotifyValueChanged();  // moves to the second; the one after it still heard
    first.NotifyValueChanged();
    second.NotifyValueChanged();
    EXPECT_EQ(listener.GetServerObject(), &second);
    EXPECT_EQ(mLog, (std::vector<std::string>{"changed First", "after: ObjectValueChanged @First",
                                              "after: ObjectValueChanged @First", "changed Second"}));
    EXPECT_TRUE(first.GetListenerCleanupSet().empty());
    // after was declared later than first and so dies earlier; it has to leave before first
    // announces its own deletion.
    first.RemoveListener(&after);
}

// A null source makes the move a plain registration and a null target a plain removal. The
// callback runs once in both cases, hence two calls, while only the notification between the moves
// is heard.
TEST_F(ServerObjectListenerTest, MoveListenerFromOrToNoObject)
{
    ServerObject object("Object");
    RecordingListener listener(&mLog, "listener");
    int betweens = 0;
    ServerObject::MoveListener(&listener, nullptr, &object, [&] { ++betweens; });
    object.NotifyValueChanged();
    ServerObject::MoveListener(&listener, &object, nullptr, [&] { ++betweens; });
    object.NotifyValueChanged();
    EXPECT_EQ(betweens, 2);
    EXPECT_EQ(mLog, (std::vector<std::string>{"listener: ObjectValueChanged @Object"}));
}

TEST_F(ServerObjectListenerTest, DestroyedListenerUnregistersItself)
{
    // Declared before object, which still holds it when it is destroyed and sends it
    // ObjectDeleted.
    RecordingListener survivor(&mLog, "survivor");
    ServerObject object("Object");
    {
        // Registered ahead of survivor, so its departure at the end of the block must not disturb
        // the entry behind it.
        RecordingServerObjectListener listener(mLog);
        listener.SetServerObject(&object, false);
        object.AddListener(&survivor);
    }
    object.NotifyValueChanged();  // the destroyed listener must not be called
    EXPECT_EQ(mLog, (std::vector<std::string>{"survivor: ObjectValueChanged @Object"}));
}

} // namespace ObjectListenerTests
} // namespace Quorvane
