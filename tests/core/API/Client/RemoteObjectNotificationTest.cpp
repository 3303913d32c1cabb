// What a proxy does with each notification of the server: what changes, who
// hears what, in which order, on which thread, and whether the proxy's own
// lock is held during the listener's call.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>

#include "API/Client/RemoteObject.h"
#include "ClientTestSupport.h"
#include "Storage/ObjectListener.h"

namespace Quorvane {
namespace {

using Testing::Digest;
using Testing::JoinedClient;
using Testing::ObjectTable;
using Testing::ScriptedServer;
using Testing::ValueDigest;
using ZarnProtocolMessage::ServerPublishMessage;

// Records every call, with what the object answered at that moment, and
// whether another thread could take the object's lock meanwhile.
class RecordingObjectListener : public ObjectListener {
public:
    void ObjectDeleted(Object* o) override { Record("deleted", o); }
    void ObjectEnablementChanged(Object* o) override { Record(std::string("enabled ") + (o->IsEnabled() ? "1" : "0"), o); }
    void ObjectRenamed(Object* o) override { Record(std::string("renamed ") + o->GetName(), o); }
    // The value is read inside the call, so the text shows what the proxy answers at that moment:
    // in the "value changed" case this yields "about 64" while the old value still stands, then
    // "changed 99" once the new one is stored.
    void ObjectValueAboutToChange(Object* o) override { Record("about " + o->GetValue().ToString(), o); }
    void ObjectValueChanged(Object* o) override { Record("changed " + o->GetValue().ToString(), o); }
    void ObjectValueDescriptorReassigned(Object* o) override { Record("reassigned", o); }
    void ObjectInfoChanged(Object* o) override { Record("info", o); }
    void ObjectDatabaseIdChanged(Object* o) override { Record("database " + std::to_string(o->GetDatabaseRowId()), o); }
    void ObjectRecallStarted(Object* o) override { Record("recall started", o); }
    void ObjectRecallCompleted(Object* o) override { Record("recall completed", o); }
    void ChildChanged(Object* parent, int index, Object* child) override
    {
        // A null child is written as "none", so a call without a child still leaves a comparable
        // entry instead of crashing the recorder.
        Record("child changed " + std::to_string(index) + " " + (child != nullptr ? std::to_string(child->GetID()) : "none"),
               parent);
    }
    void ChildAdded(Object* parent, int index, int count) override
    {
        Record("child added " + std::to_string(index) + " " + std::to_string(count), parent);
    }
    void ChildRemoved(Object* parent, int index, int count) override
    {
        Record("child removed " + std::to_string(index) + " " + std::to_string(count), parent);
    }
    void ChildRearranged(Object* parent, const std::vector<int>& positions) override
    {
        // The positions are written exactly as received: {2, 0} becomes "rearranged 2 0", without
        // any filling up to the number of children.
        std::string text = "rearranged";
        for (const int p : positions) {
            text += ' ';
            text += std::to_string(p);
        }
        Record(text, parent);
    }

    // Plain members without a lock: the notification thread writes them, and the tests read them
    // after the checkpoint has returned and the listener has been removed.
    std::vector<std::string> calls;
    // Runs parallel to calls while probeLocks is set, one entry per recorded call. It stays empty
    // otherwise.
    std::vector<bool> lockFree;
    // Keeps the futures beyond Record. A future from std::async blocks in its destructor until its
    // task ends, so a local one would wait for the lock that the current call may itself hold, and
    // never return. For the same reason the listener's destruction waits for its probes, and the
    // probed object must live until then.
    std::vector<std::future<int>> probes;
    // Overwritten by each call, so it tells the thread of the last one. Until the first call it is
    // the default id, which equals no running thread.
    std::thread::id thread;
    bool probeLocks = false;

private:
    // The call is stored before the lock is probed, so a probe that runs into its time limit
    // delays the notification but loses nothing from the record.
    void Record(const std::string& call, Object* object)
    {
        calls.push_back(call);
        thread = std::this_thread::get_id();
        if (probeLocks) {
            // Another thread asks for a cached field, which takes the proxy's
            // lock: it answers unless this call holds the lock.
            // (The future outlives the call: a probe that waits for the lock
            // finishes once the call has returned.) A loaded machine may take
            // long to start the probe's thread: the free lock is given 3 s,
            // which only the one held case waits out.
            probes.push_back(std::async(std::launch::async, [object] { return object->GetStorageVersion(); }));
            // Waiting here, inside the listener's call, is the point of the probe: the caller
            // cannot give up its lock before this returns. A result within 3 s means the lock was
            // free, a time-out means it was held.
            lockFree.push_back(probes.back().wait_for(std::chrono::seconds(3)) == std::future_status::ready);
        }
    }
};

// Scripted tree: 1 holds 10, 10 holds 20, 21 and 22, and 21 holds 30. Object 23 names 10 as its
// parent but is missing from 10's child list, which leaves it free to be added or swapped in by a
// notification.
class RemoteObjectNotificationTest : public ::testing::Test {
protected:
    // The table is built on joined.server, so joined must be declared before it: members are
    // constructed in the order of their declaration, whatever the initializer list says.
    RemoteObjectNotificationTest() : table(joined.server)
    {
        table.AddDescriptor(100, Testing::IntDescriptorDigest("Level", 0, 127));
        // The minimum of -64 differs from the 0 of descriptor 100, which is how the reassignment
        // case tells that the proxy really changed its descriptor.
        table.AddDescriptor(101, Testing::IntDescriptorDigest("Pan", -64, 63));
        table.Add(Digest(1, "", "", {}, {10}));
        table.Add(Digest(10, "Program", "|Program", {1}, {20, 21, 22}));
        table.Add(ValueDigest(20, "Level", "|Program|Level", 100, 64, "64", {10, 1}));
        table.Add(Digest(21, "Layer", "|Program|Layer", {10, 1}, {30}));
        table.Add(Digest(22, "Other", "|Program|Other", {10, 1}));
        table.Add(Digest(23, "New", "|Program|New", {10, 1}));
        // The parent ids run from the nearest ancestor up to the root, here 21, 10, 1.
        table.Add(Digest(30, "Inner", "|Program|Layer|Inner", {21, 10, 1}));
    }
    // Joined here and not in the constructor, because a fatal gtest assertion returns from its
    // function and cannot be used in a constructor. The objects are already scripted by then.
    void SetUp() override { ASSERT_TRUE(joined.Join()); }

    // Publishes the message and waits until the client has handled it.
    void Deliver(const ServerPublishMessage& message)
    {
        joined.server.Publish(message);
        // A failing assertion leaves this helper alone. The calling test runs on and reports its
        // own mismatches as well.
        ASSERT_TRUE(joined.client.Checkpoint(5000));
    }

    JoinedClient joined;
    ObjectTable table;
};

// Runs the cases as one stream on two long-lived proxies. Each case attaches a fresh listener,
// delivers a single message, and compares the calls heard, their thread, the lock state and the
// state left in the proxy.
TEST_F(RemoteObjectNotificationTest, EveryCase)
{
    struct Case {
        const char* name;
        // Has to be 10 or 20: the loop sends the message to this id, but takes the level proxy for
        // every value other than 10.
        std::int64_t object;
        std::function<void(ServerPublishMessage&)> fill;
        // The complete list of calls in their order. An empty list asserts that the message is not
        // told to the listener at all.
        std::vector<std::string> heard;
        std::function<void(Object&)> check;
    };
    // The order matters, since each case starts from the state the earlier ones left. The second
    // rename is silent because "Lead" is already set, the value goes 64, 99, 5, and the child list
    // goes from 3 to 4 to 1. The deletion stands last because the proxy hears nothing afterwards.
    const Case cases[] = {
        {"enablement", 10, [](ServerPublishMessage& m) { m.mutable_object_enablement_changed()->set_enabled(false); },
         {"enabled 0"}, [](Object& o) { EXPECT_FALSE(o.IsEnabled()); }},
        {"rename", 10, [](ServerPublishMessage& m) { m.mutable_object_renamed()->set_name("Lead"); },
         {"renamed Lead"}, [](Object& o) { EXPECT_STREQ(o.GetName(), "Lead"); }},
        {"rename to the same name", 10, [](ServerPublishMessage& m) { m.mutable_object_renamed()->set_name("Lead"); },
         {}, [](Object& o) { EXPECT_STREQ(o.GetName(), "Lead"); }},
        {"value changed", 20,
         [](ServerPublishMessage& m) {
             m.mutable_object_value_changed()->mutable_value()->set_int_value(99);
             m.mutable_object_value_changed()->set_value_as_text("99");
         },
         {"about 64", "changed 99"},
         [](Object& o) {
             // Both the value and its text come from the message: asking for the text of 99 gives
             // the "99" sent along with it.
             EXPECT_EQ(o.GetValue(), ParameterValue(std::int32_t{99}));
             EXPECT_EQ(o.GetValueAsText(ParameterValue(std::int32_t{99})), "99");
         }},
        {"a value without a descriptor", 10,
         [](ServerPublishMessage& m) { m.mutable_object_value_changed()->mutable_value()->set_int_value(1); }, {},
         [](Object& o) { EXPECT_TRUE(o.GetValue().IsNull()); }},
        {"an empty value text", 20,
         [](ServerPublishMessage& m) { m.mutable_object_value_changed()->mutable_value()->set_int_value(5); },
         {"about 99", "changed 5"},
         [](Object& o) { EXPECT_EQ(o.GetValueAsText(ParameterValue(std::int32_t{5})), ""); }},
        {"descriptor reassigned", 20,
         [](ServerPublishMessage& m) { m.mutable_object_value_descriptor_reassigned()->set_value_descriptor_id(101); },
         {"reassigned"},
         [](Object& o) {
             // -64 is the minimum of descriptor 101. The value must still be the 5 of the previous
             // case, since only the descriptor is exchanged.
             EXPECT_EQ(static_cast<ParameterDescriptor*>(o.GetParameterDescriptor())->GetMinimumInt(), -64);
             EXPECT_EQ(o.GetValue(), ParameterValue(std::int32_t{5})) << "the value is not converted again";
         }},
        {"info", 10,
         [](ServerPublishMessage& m) { m.mutable_object_info_changed()->mutable_info()->set_uuid(std::string(16, 'z')); },
         {"info"}, [](Object& o) { EXPECT_EQ(o.GetDatabaseUuid().ToBuffer(), std::string(16, 'z')); }},
        {"database id", 10,
         [](ServerPublishMessage& m) {
             auto* changed = m.mutable_object_database_id_changed();
             changed->set_uuid(std::string(16, 'u'));
             changed->set_row_id(41);
             // Three bytes do not make a UUID, which has 16, so the copied-from UUID reads as
             // null. The row id 40 beside it is taken all the same: the fields are handled one by
             // one.
             changed->set_copied_from_uuid(std::string(3, 'c'));
             changed->set_copied_from_row_id(40);
         },
         {"database 41"},
         [](Object& o) {
             // Replaces the sixteen 'z' bytes that the info case had set.
             EXPECT_EQ(o.GetDatabaseUuid().ToBuffer(), std::string(16, 'u'));
             EXPECT_TRUE(o.GetCopiedFromDatabaseUuid().IsNull());
             EXPECT_EQ(o.GetCopiedFromDatabaseRowId(), 40);
         }},
        {"recall started", 10, [](ServerPublishMessage& m) { m.mutable_object_recall_started(); }, {"recall started"},
         [](Object&) {}},
        {"recall completed", 10, [](ServerPublishMessage& m) { m.mutable_object_recall_completed(); },
         {"recall completed"}, [](Object&) {}},
        {"child added, one id known", 10,
         [](ServerPublishMessage& m) {
             // The list is 20, 21, 22 at this point. Id 22 is already in it and is not inserted
             // again, so only 23 counts and the size goes from 3 to 4. The listener is
             // nevertheless told the message's own figures, index 1 and count 2.
             m.mutable_object_child_added()->set_start_index(1);
             m.mutable_object_child_added()->add_child_object_id(22);
             m.mutable_object_child_added()->add_child_object_id(23);
         },
         {"child added 1 2"}, [](Object& o) { EXPECT_EQ(o.GetNumChildren(), 4); }},
        {"child removed", 10,
         [](ServerPublishMessage& m) {
             // Asks for 5 objects from index 1 of a list of 4. The removal stops at the end of the
             // list and leaves one child, while the listener hears the 5 as sent.
             m.mutable_object_child_deleted()->set_start_index(1);
             m.mutable_object_child_deleted()->set_num_objects(5);
         },
         {"child removed 1 5"}, [](Object& o) { EXPECT_EQ(o.GetNumChildren(), 1); }},
        {"child removed outside the list", 10,
         [](ServerPublishMessage& m) {
             // Index 9 lies beyond the single child left by the previous case, so the message
             // changes nothing and is not told.
             m.mutable_object_child_deleted()->set_start_index(9);
             m.mutable_object_child_deleted()->set_num_objects(1);
         },
         {}, [](Object& o) { EXPECT_EQ(o.GetNumChildren(), 1); }},
        {"deleted", 10, [](ServerPublishMessage& m) { m.mutable_object_deleted(); }, {"deleted"},
         [](Object& o) { EXPECT_FALSE(o.HasParent()); }},
    };
    // One proxy per object for the whole table, so that the cases follow on
    // one another as a stream would.
    ObjectReference program = joined.client.GetObject(10);
    ObjectReference level = joined.client.GetObject(20);
    ASSERT_TRUE(program && level);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object& object = c.object == 10 ? *program : *level;
        // A new recorder per case keeps the calls apart. It is destroyed at the end of the pass,
        // which waits for its probes while program and level still hold the probed objects.
        RecordingObjectListener listener;
        listener.probeLocks = true;
        object.AddListener(&listener);
        ServerPublishMessage message = ScriptedServer::Notification(c.object);
        c.fill(message);
        Deliver(message);
        // Removed before the record is read, so that no further call can write to it during the
        // comparisons.
        object.RemoveListener(&listener);
        EXPECT_EQ(listener.calls, c.heard);
        // Without a call the recorded thread is the default id, which would differ from this
        // thread in any case and prove nothing.
        if (!c.heard.empty()) {
            EXPECT_NE(listener.thread, std::this_thread::get_id());
        }
        // A case with two calls, such as the value change, has two entries here, and both must
        // show a free lock.
        for (std::size_t i = 0; i < listener.lockFree.size(); ++i)
            EXPECT_EQ(listener.lockFree[i], std::string(c.name) != "descriptor reassigned")
                << "only the reassignment is told with the object's lock held";
        c.check(object);
    }
    // After object_deleted the proxy's id no longer reaches it.
    RecordingObjectListener late;
    // The reference in program keeps the proxy alive after the deletion, so a listener can still
    // be attached. The rename sent next to id 10 must not arrive there.
    program->AddListener(&late);
    ServerPublishMessage renamed = ScriptedServer::Notification(10);
    renamed.mutable_object_renamed()->set_name("Late");
    Deliver(renamed);
    program->RemoveListener(&late);
    EXPECT_TRUE(late.calls.empty());
}

// Swaps the object at an index for another one and checks both sides: the new child gets its place
// and parent, the old one loses its place but stays usable for whoever still holds it.
TEST_F(RemoteObjectNotificationTest, AChildReplacedByAnotherObject)
{
    ObjectReference program = joined.client.GetObject(10);
    // Resolves the entry before the change, so that there is a proxy of 22 to be replaced.
    Object* old = program->GetChildObject(2);
    ASSERT_NE(old, nullptr);
    // The parent's list gives up the old child during the change. Without this reference the proxy
    // could be deleted and the checks on it below would read freed memory.
    ObjectReference keep(old);
    RecordingObjectListener listener;
    program->AddListener(&listener);
    ServerPublishMessage changed = ScriptedServer::Notification(10);
    changed.mutable_object_child_changed()->set_child_index(2);
    changed.mutable_object_child_changed()->set_new_child_object_id(23);
    changed.mutable_object_child_changed()->set_old_child_object_id(22);
    Deliver(changed);
    program->RemoveListener(&listener);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"child changed 2 22"})) << "told with the old child";
    EXPECT_EQ(program->GetChildObject(2)->GetID(), 23u);
    EXPECT_EQ(program->GetChildObject(2)->GetParent(), program.Get());
    EXPECT_LT(program->GetChildIndex(old), 0) << "the old child left the list";
    // Its parent pointer was cleared: asked again, it is found again from
    // the parent ids of its digest.
    EXPECT_EQ(old->GetParent(), program.Get());
}

// When the message names the id already at that index, the proxy is kept and refreshed instead of
// replaced. Its own listener hears its children go, and the parent's listener hears the change.
TEST_F(RemoteObjectNotificationTest, AChildThatStayedIsRefreshed)
{
    ObjectReference program = joined.client.GetObject(10);
    Object* layer = program->GetChildObject(1);
    ASSERT_NE(layer, nullptr);
    // Resolves object 30 below the layer, so the refresh starts from a layer whose child exists as
    // a proxy.
    ASSERT_NE(layer->GetChildObject(0), nullptr);
    RecordingObjectListener parentListener;
    RecordingObjectListener childListener;
    program->AddListener(&parentListener);
    layer->AddListener(&childListener);
    ServerPublishMessage changed = ScriptedServer::Notification(10);
    changed.mutable_object_child_changed()->set_child_index(1);
    // 21 is the id that index 1 already has, which selects the refresh.
    changed.mutable_object_child_changed()->set_new_child_object_id(21);
    Deliver(changed);
    layer->RemoveListener(&childListener);
    program->RemoveListener(&parentListener);
    EXPECT_EQ(childListener.calls, (std::vector<std::string>{"child removed 0 1"}));
    EXPECT_EQ(parentListener.calls, (std::vector<std::string>{"child changed 1 21"}));
    // The listener was told that the one child went, yet the count is 1 again, because the renewed
    // digest of 21 lists child 30.
    EXPECT_EQ(layer->GetNumChildren(), 1) << "the digest fetched again";
}

// A child whose refresh finds no object any more turns invalid (id 0); when
// its parent's list lets it go it is deleted, and it must no longer be told
// of its old id's notifications.
TEST_F(RemoteObjectNotificationTest, AChildRefreshedIntoNothingLeavesTheRegistryWhenItGoes)
{
    ObjectReference program = joined.client.GetObject(10);
    // Deliberately a bare pointer: a reference held here would keep the layer alive after its
    // parent's list lets it go, and the deletion under test would not happen.
    Object* layer = program->GetChildObject(1);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(static_cast<RemoteObject*>(layer)->IsValid());
    // Has to come before the notification, so that the refresh it triggers asks for 21 and finds
    // no object.
    table.Remove(21);
    ServerPublishMessage changed = ScriptedServer::Notification(10);
    changed.mutable_object_child_changed()->set_child_index(1);
    changed.mutable_object_child_changed()->set_new_child_object_id(21);
    Deliver(changed);
    // The layer is invalid but still in the parent's list, so it may be read here. After the
    // removal delivered below, the pointer is dangling and must not be used.
    EXPECT_FALSE(static_cast<RemoteObject*>(layer)->IsValid());
    Testing::MessageRecorder recorder;
    // Registered under the old id itself, so the rename below has a receiver. A count of 1 then
    // proves that the message did go through the dispatch for id 21.
    joined.client.AddServerMessageListener(21, &recorder);
    ServerPublishMessage removed = ScriptedServer::Notification(10);
    removed.mutable_object_child_deleted()->set_start_index(1);
    removed.mutable_object_child_deleted()->set_num_objects(1);
    Deliver(removed);
    // The layer was deleted at the end of that pass; a notification of its
    // old id reaches only the recorder.
    ServerPublishMessage renamed = ScriptedServer::Notification(21);
    renamed.mutable_object_renamed()->set_name("Gone");
    Deliver(renamed);
    EXPECT_EQ(recorder.Count(), 1u);
    joined.client.RemoveServerMessageListener(21, &recorder);
}

// A faulty peer that names an object as its own child, or an ancestor as a
// child, is not followed: holding such a child would keep the two alive
// for ever.
TEST_F(RemoteObjectNotificationTest, AChildThatIsTheObjectOrAnAncestorIsNotHeld)
{
    class Deletion : public ObjectListener {
    public:
        void ObjectDeleted(Object*) override { ++deleted; }
        // Counted on the client's thread and read by the test, hence atomic.
        std::atomic<int> deleted{0};
    } deletion;
    ObjectReference program = joined.client.GetObject(10);
    program->AddListener(&deletion);
    ServerPublishMessage changed = ScriptedServer::Notification(10);
    changed.mutable_object_child_changed()->set_child_index(0);
    // The program's own id, offered as its first child.
    changed.mutable_object_child_changed()->set_new_child_object_id(10);
    Deliver(changed);
    ASSERT_NE(program->GetChildObject(0), nullptr);
    EXPECT_EQ(program->GetChildObject(0)->GetID(), 20u) << "the change was dropped";
    ServerPublishMessage added = ScriptedServer::Notification(10);
    added.mutable_object_child_added()->set_start_index(3);
    // Id 1 is the root and thus the parent of 10. Index 3 is the end of the three-entry list, a
    // valid place to insert.
    added.mutable_object_child_added()->add_child_object_id(1);
    Deliver(added);
    // The entry is counted, 3 plus 1, but it resolves to null: the ancestor is refused when the
    // child is asked for, not when the list grows.
    EXPECT_EQ(program->GetNumChildren(), 4);
    EXPECT_EQ(program->GetChildObject(3), nullptr) << "the root is no child of its own descendant";
    // Released, the program goes at the client thread's next pass.
    program.Reset();
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    // The deletion happens only if no reference to the program is left, so one call shows that
    // neither rejected child formed a cycle that holds it.
    EXPECT_EQ(deletion.deleted.load(), 1);
}

TEST_F(RemoteObjectNotificationTest, AShortRearrangementLeavesEmptyEntries)
{
    ObjectReference program = joined.client.GetObject(10);
    // Resolved before the message, so that GetChildAt, which does not resolve, can find the same
    // proxy at its new place.
    Object* level = program->GetChildObject(0);
    RecordingObjectListener listener;
    program->AddListener(&listener);
    ServerPublishMessage rearranged = ScriptedServer::Notification(10);
    // Entry i gives the new position of the child that was at i. The child at 0 moves to 2 and the
    // one at 1 moves to 0. The third child gets no position and drops out, which leaves position 1
    // empty in a list that keeps its length of 3.
    rearranged.mutable_object_child_rearranged()->add_index(2);
    rearranged.mutable_object_child_rearranged()->add_index(0);
    Deliver(rearranged);
    program->RemoveListener(&listener);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"rearranged 2 0"}));
    EXPECT_EQ(program->GetNumChildren(), 3);
    EXPECT_EQ(program->GetChildAt(2), level);
    EXPECT_EQ(program->GetChildAt(1), nullptr);
    EXPECT_EQ(program->GetChildObject(1), nullptr) << "an entry of id 0";
}

// Holds a listener's call open while another thread removes the listener. The removal must not
// return before the call has, because its caller may destroy the listener straight afterwards.
TEST_F(RemoteObjectNotificationTest, AListenerRemovedFromAnotherThreadIsNotCalledOnceRemoved)
{
    ObjectReference level = joined.client.GetObject(20);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    class Blocking : public ObjectListener {
    public:
        std::promise<void>* entered;
        std::shared_future<void> released;
        std::atomic<bool> returned{false};
        int calls = 0;
        void ObjectRenamed(Object*) override
        {
            // Only the first call signals and blocks. A second set_value on the same promise would
            // throw, whereas an unwanted second call should simply be counted and fail the last
            // check.
            if (++calls == 1) {
                entered->set_value();
                released.wait();
            }
            // Set as the last step of the call, so a removal that returned too early would find it
            // false.
            returned = true;
        }
    } listener;
    listener.entered = &entered;
    listener.released = released;
    level->AddListener(&listener);
    ServerPublishMessage renamed = ScriptedServer::Notification(20);
    renamed.mutable_object_renamed()->set_name("Gain");
    // Published without a checkpoint: Deliver would wait for the message to be handled, while its
    // handling waits for the release this thread gives further down.
    joined.server.Publish(renamed);
    // Makes sure the call is running before the removal starts. Otherwise the listener could be
    // gone before the message arrives, and the test would show nothing.
    entered.get_future().wait();
    // The removal waits for the running call to return.
    std::thread remover([&] { level->RemoveListener(&listener); });
    // Not synchronised with the remover, which may not have reached the removal yet. The check
    // after the join holds in either order: the removal either waits for the call or finds it
    // finished.
    release.set_value();
    remover.join();
    EXPECT_TRUE(listener.returned.load());
    renamed.mutable_object_renamed()->set_name("Level");
    Deliver(renamed);
    EXPECT_EQ(listener.calls, 1);
}

} // namespace
} // namespace Quorvane
