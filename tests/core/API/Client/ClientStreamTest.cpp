// The client's notification stream: a lost server, the ping age, the
// dispatch by addressee and its changes while it runs, checkpoints, and the
// deferred deletion of proxies.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "API/Client/RemoteObject.h"
#include "API/Client/RemotePerformanceMixerFeedback.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "ClientTestSupport.h"
#include "Storage/ObjectListener.h"

namespace Quorvane {
namespace {

using Testing::JoinedClient;
using Testing::MessageRecorder;
using Testing::ScriptedServer;
using ZarnProtocolMessage::ServerPublishMessage;

using Testing::ManualClock;

// Stops the pings and freezes the clock at a ping the client has handled.
void FreezeAtAPing(JoinedClient& joined, ManualClock& clock)
{
    // The order matters. The server's own pings stop first, so none can renew the age later, and
    // the clock freezes before the last ping is sent, so that ping is recorded at the frozen time
    // and the age starts at exactly zero.
    joined.server.SetPingInterval(0);
    clock.Freeze();
    ServerPublishMessage ping = ScriptedServer::Notification(1);
    ping.mutable_server_ping();
    joined.server.Publish(ping);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
}

// The tests use a rename as an ordinary message: it reaches whoever listens to `id`, and the name
// tells one message from the next.
ServerPublishMessage Renamed(std::int64_t id, const std::string& name)
{
    ServerPublishMessage message = ScriptedServer::Notification(id);
    message.mutable_object_renamed()->set_name(name);
    return message;
}

TEST(ClientStreamTest, ASilentServerIsLostAfterThreeEmptyPollsWithoutRemove)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    // The pings are what keeps an idle stream from looking dead. Without them every poll comes
    // back empty.
    joined.server.SetPingInterval(0);
    ASSERT_TRUE(joined.teardown.WaitForDisconnected());
    EXPECT_NE(joined.teardown.thread, std::this_thread::get_id()) << "told on the client thread";
    EXPECT_EQ(joined.teardown.disconnecting, 1);
    EXPECT_FALSE(joined.client.IsConnected());
    // The client does not try to take its leave from a server that it counts as lost.
    EXPECT_EQ(joined.server.CountRequests("ClientService", "Remove"), 0u);
    // Disconnect afterwards only waits for the ended thread.
    joined.client.Disconnect();
    // Still one call: the listeners were told by the client thread, and Disconnect does not tell
    // them again.
    EXPECT_EQ(joined.teardown.disconnected, 1);
}

TEST(ClientStreamTest, NoPingForMoreThanTwentySecondsEndsTheConnectionAtTheNextMessage)
{
    JoinedClient joined;
    auto clock = std::make_shared<ManualClock>();
    // The clock is set before the join, so that all times the connection records come from it.
    joined.client.SetClock(clock);
    // Polls long enough that a quiet second is no lost server.
    joined.client.SetPollInterval(1000);
    ASSERT_TRUE(joined.Join());
    MessageRecorder recorder;
    joined.client.AddServerMessageListener(42, &recorder);
    FreezeAtAPing(joined, *clock);

    // Exactly 20 s: still alive.
    clock->Advance(20000.0);
    joined.server.Publish(Renamed(42, "A"));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(joined.client.IsConnected());

    // More than 20 s since the last ping, whatever else arrives.
    clock->Advance(1.0);
    // The clock now stands 20001 ms after the last ping. The age is examined when a message
    // arrives, so this rename triggers the teardown, and the check comes before the dispatch.
    joined.server.Publish(Renamed(42, "B"));
    ASSERT_TRUE(joined.teardown.WaitForDisconnected());
    EXPECT_EQ(recorder.Count(), 1u) << "the late message is not dispatched";
}

TEST(ClientStreamTest, APingResetsTheAge)
{
    JoinedClient joined;
    auto clock = std::make_shared<ManualClock>();
    joined.client.SetClock(clock);
    joined.client.SetPollInterval(1000);
    ASSERT_TRUE(joined.Join());
    MessageRecorder recorder;
    joined.client.AddServerMessageListener(42, &recorder);
    FreezeAtAPing(joined, *clock);
    clock->Advance(15000.0);
    ServerPublishMessage ping = ScriptedServer::Notification(1);
    ping.mutable_server_ping();
    joined.server.Publish(ping);
    // This follows the ping in the stream, so once the recorder has it the ping has been handled
    // and the clock may move on.
    joined.server.Publish(Renamed(42, "A"));
    ASSERT_TRUE(recorder.WaitFor(1));
    clock->Advance(19000.0);
    // By now 34000 ms have passed since the first ping but only 19000 since the second, so the
    // connection lives only if the second ping reset the age.
    joined.server.Publish(Renamed(42, "B"));
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_TRUE(joined.client.IsConnected());
}

TEST(ClientStreamTest, ServerQuittingTearsDownWithoutRemove)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    ServerPublishMessage quitting = ScriptedServer::Notification(1);
    quitting.mutable_server_quitting();
    joined.server.Publish(quitting);
    ASSERT_TRUE(joined.teardown.WaitForDisconnected());
    EXPECT_EQ(joined.server.CountRequests("ClientService", "Remove"), 0u);
    // -1 is the client id while there is no join.
    EXPECT_EQ(joined.client.GetClientId(), -1);
}

TEST(ClientStreamTest, AServerThatGoesAwayEndsTheConnectionAndANewJoinIsAdmitted)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    const std::string firstPeer = joined.server.GetRequests("ClientService", "Add").front().peer;
    // Both connections drop; ZeroMQ would connect again by itself, and the
    // server would see a peer that never joined.
    joined.server.Stop();
    ASSERT_TRUE(joined.teardown.WaitForDisconnected());
    joined.server.Restart();
    ASSERT_TRUE(joined.Join());
    const auto added = joined.server.GetRequests("ClientService", "Add");
    ASSERT_FALSE(added.empty());
    // The new join has to come from new connections. Had the old ones been reused, the peer would
    // be the same as before.
    EXPECT_NE(added.back().peer, firstPeer);
}

TEST(ClientStreamTest, ListenersRemovedAndAddedDuringADispatch)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    std::vector<std::string> calls;
    std::mutex callsMutex;
    // The actions run on the client thread, so what they share with the test is written under a
    // lock.
    auto record = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(callsMutex);
        calls.push_back(what);
    };
    MessageRecorder first;
    MessageRecorder second;
    MessageRecorder third;
    MessageRecorder late;
    first.action = [&](const ServerPublishMessage&) {
        record("first");
        // The listener takes itself out in the middle of the dispatch. The ones after it must
        // still be called for this message.
        joined.client.RemoveServerMessageListener(7, &first);
    };
    second.action = [&](const ServerPublishMessage&) {
        record("second");
        // This runs for both messages. The first time, `late` joins too late for the message being
        // dispatched; the second time it is already registered and must not be called twice.
        joined.client.AddServerMessageListener(7, &late);
    };
    third.action = [&](const ServerPublishMessage&) { record("third"); };
    late.action = [&](const ServerPublishMessage&) { record("late"); };
    joined.client.AddServerMessageListener(7, &first);
    joined.client.AddServerMessageListener(7, &second);
    // A listener added twice for the same id still hears each message once.
    joined.client.AddServerMessageListener(7, &second);
    joined.client.AddServerMessageListener(7, &third);

    joined.server.Publish(Renamed(7, "x"));
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    joined.server.Publish(Renamed(7, "y"));
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    // The first message reaches first, second and third. Before the second message, `first` has
    // gone and `late` has come in at the end, which gives second, third, late.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third", "second", "third", "late"}));
}

TEST(ClientStreamTest, AThrowingListenerDoesNotEndTheStream)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    MessageRecorder throwing;
    throwing.action = [](const ServerPublishMessage&) { throw std::runtime_error("listener failed"); };
    MessageRecorder after;
    joined.client.AddServerMessageListener(9, &throwing);
    // Added after the throwing listener and so called after it. It hears the message only if the
    // exception is caught for each listener and not around the whole dispatch.
    joined.client.AddServerMessageListener(9, &after);
    joined.server.Publish(Renamed(9, "x"));
    ASSERT_TRUE(after.WaitFor(1));
    EXPECT_TRUE(joined.client.IsConnected());
}

TEST(ClientStreamTest, BytesThatDoNotParseAreDropped)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    MessageRecorder recorder;
    joined.client.AddServerMessageListener(3, &recorder);
    joined.server.PublishBytes(std::string("\xff\xff\xff\x0f", 4));
    // A good message behind the bad bytes shows that the client dropped only those and went on
    // reading.
    joined.server.Publish(Renamed(3, "after"));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.messages.front().object_renamed().name(), "after");
}

TEST(ClientStreamTest, CheckpointsFromAnApplicationThread)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    // Clears the requests made while joining, so the count below covers just the two checkpoints.
    joined.server.ClearRequests();
    EXPECT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(joined.server.CountRequests("ClientService", "Checkpoint"), 2u);

    // A server that answers but never publishes the checkpoint.
    joined.server.SetCheckpointsPublished(false);
    // The request itself succeeds, but its echo never comes through the stream, so the wait runs
    // out after 200 ms.
    EXPECT_FALSE(joined.client.Checkpoint(200));
    // A refused checkpoint.
    joined.server.SetError("ClientService", "Checkpoint", -6, "no");
    EXPECT_FALSE(joined.client.Checkpoint(200));
}

TEST(ClientStreamTest, ACheckpointTimesOutOnTheSettableClock)
{
    JoinedClient joined;
    auto clock = std::make_shared<ManualClock>();
    joined.client.SetClock(clock);
    ASSERT_TRUE(joined.Join());
    clock->Freeze();
    joined.server.SetCheckpointsPublished(false);
    joined.server.ClearRequests();
    std::atomic<bool> done{false};
    // A plain bool will do here, unlike `done`: it is read only after the thread has been joined.
    bool answer = true;
    std::thread waiter([&] {
        answer = joined.client.Checkpoint(60000);
        done = true;
    });
    // The clock must not move before the checkpoint is under way. If the wait began after the
    // advance, its 60000 ms would never pass on the frozen clock.
    ASSERT_TRUE(joined.server.WaitForRequests("ClientService", "Checkpoint", 1));
    EXPECT_FALSE(done.load());
    // One millisecond more than the timeout, so the wait ends without a minute going by.
    clock->Advance(60001.0);
    waiter.join();
    EXPECT_FALSE(answer);
}

TEST(ClientStreamTest, ACheckpointFromTheClientThreadReadsTheStreamItself)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    MessageRecorder recorder;
    std::atomic<int> inner{-1};
    // The action runs on the thread that reads the stream. Waiting there for another thread to
    // read the checkpoint would never end, so the inner call has to read on by itself.
    recorder.action = [&](const ServerPublishMessage&) { inner = joined.client.Checkpoint(5000) ? 1 : 0; };
    joined.client.AddServerMessageListener(11, &recorder);
    joined.server.Publish(Renamed(11, "x"));
    ASSERT_TRUE(recorder.WaitFor(1));
    // This passes only when the client thread is through with the rename, so the inner answer is
    // final when it is read.
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(inner.load(), 1);
}

TEST(ClientStreamTest, ACheckpointThatIsWaitedForEndsWithTheConnection)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    joined.server.SetCheckpointsPublished(false);
    joined.server.ClearRequests();
    std::atomic<bool> answer{true};
    std::thread waiter([&] { answer = joined.client.Checkpoint(60000); });
    // Makes sure the checkpoint is already waiting when the server quits. Otherwise the test could
    // end up checking a checkpoint made after the teardown.
    ASSERT_TRUE(joined.server.WaitForRequests("ClientService", "Checkpoint", 1));
    ServerPublishMessage quitting = ScriptedServer::Notification(1);
    quitting.mutable_server_quitting();
    joined.server.Publish(quitting);
    waiter.join();
    EXPECT_FALSE(answer.load());

    // After the teardown nothing reads the stream: a checkpoint fails at
    // once, with no request, however long it may wait.
    ASSERT_TRUE(joined.teardown.WaitForDisconnected());
    joined.server.ClearRequests();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(joined.client.Checkpoint(60000));
    // Five seconds leaves room for a slow machine and is still far below the 60 that a real wait
    // would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(joined.server.CountRequests("ClientService", "Checkpoint"), 0u);
}

TEST(ClientStreamTest, NothingRegistersWhileNotJoined)
{
    Tessal8::TessaloomClient client;
    MessageRecorder recorder;
    // Without a join there is no stream to register with. Both calls just have to return, and the
    // checkpoint has to fail.
    client.AddServerMessageListener(1, &recorder);
    client.RemoveServerMessageListener(1, &recorder);
    EXPECT_FALSE(client.Checkpoint(10));
}

// The release of a proxy's last reference hands it to the client thread,
// which deletes it after its pass; the object's listeners hear it go.
class DeletionWaiter : public ObjectListener {
public:
    void ObjectDeleted(Object*) override
    {
        // Told under the lock: the waiter may destroy this as soon as it has
        // the lock again.
        std::lock_guard<std::mutex> lock(mMutex);
        deleted = true;
        thread = std::this_thread::get_id();
        mCondition.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate is tested before sleeping too, so a deletion that came before the wait is
        // not missed.
        return mCondition.wait_for(lock, std::chrono::seconds(10), [this] { return deleted; });
    }
    bool deleted = false;
    // The thread that ran the deletion. It is set together with `deleted`, so it means something
    // only after Wait has returned true.
    std::thread::id thread;

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
};

TEST(ClientStreamTest, ReleasedProxiesAreDeletedOnTheClientThread)
{
    JoinedClient joined;
    Testing::ObjectTable table(joined.server);
    table.Add(Testing::Digest(20, "Object", "|Object", {1}));
    ASSERT_TRUE(joined.Join());
    DeletionWaiter waiter;
    {
        ObjectReference object = joined.client.GetObject(20);
        ASSERT_TRUE(object);
        // The reference ends with this block and is the last one, so leaving the block is what
        // hands the proxy over for deletion.
        object->AddListener(&waiter);
    }
    ASSERT_TRUE(waiter.Wait());
    EXPECT_NE(waiter.thread, std::this_thread::get_id());
    EXPECT_EQ(joined.client.FindCachedObjectById(20), nullptr);
}

TEST(ClientStreamTest, ProxiesReleasedAfterTheTeardownAreDeletedAtTheNextJoinOrByTheDestructor)
{
    // Both waiters stand outside the block so that they outlive the client: its destructor still
    // calls `late`.
    DeletionWaiter early;
    DeletionWaiter late;
    {
        JoinedClient joined;
        Testing::ObjectTable table(joined.server);
        table.Add(Testing::Digest(20, "A", "|A", {1}));
        table.Add(Testing::Digest(21, "B", "|B", {1}));
        ASSERT_TRUE(joined.Join());
        ObjectReference a = joined.client.GetObject(20);
        ObjectReference b = joined.client.GetObject(21);
        ASSERT_TRUE(a && b);
        a->AddListener(&early);
        b->AddListener(&late);
        joined.client.Disconnect();
        // No client thread runs after Disconnect, so the proxy is only set aside here and waits
        // for the next join.
        a.Reset();
        ASSERT_TRUE(joined.Join());
        EXPECT_TRUE(early.deleted) << "deleted when the next join began";
        joined.client.Disconnect();
        b.Reset();
        // Nothing has deleted it yet: there is no client thread and no further join, so only the
        // destructor is left to do it.
        EXPECT_FALSE(late.deleted);
    }
    EXPECT_TRUE(late.deleted) << "deleted by the destructor";
}

// A listener that releases a proxy inside ClientDisconnected: the teardown
// holds no lock of the client when it calls it.
class ReleasingListener : public Client::ConnectionListener {
public:
    void ClientDisconnected(Client&) override
    {
        // The release comes before the count goes up, so whoever has waited for the call finds
        // `held` already empty.
        held.Reset();
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        called.notify_all();
    }
    // Waits until ClientDisconnected has been called `count` times in all.
    bool WaitForCalls(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return called.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= count; });
    }
    // The teardown resets this on whichever thread runs it, so the test fills it only while the
    // listener is not registered.
    ObjectReference held;

private:
    std::mutex mutex;
    std::condition_variable called;
    int calls = 0;
};

TEST(ClientStreamTest, ADisconnectedListenerMayReleaseProxies)
{
    JoinedClient joined;
    Testing::ObjectTable table(joined.server);
    table.Add(Testing::Digest(20, "A", "|A", {1}));
    ASSERT_TRUE(joined.Join());
    ReleasingListener releasing;
    releasing.held = joined.client.GetObject(20);
    ASSERT_TRUE(releasing.held);
    joined.client.AddConnectionListener(&releasing);
    // Both teardowns: by the client thread (a lost server) and by Disconnect.
    joined.server.SetPingInterval(0);
    ASSERT_TRUE(joined.teardown.WaitForDisconnected());
    // The other waiter being told does not mean that this listener has been called yet, so its own
    // count is waited for.
    ASSERT_TRUE(releasing.WaitForCalls(1));
    EXPECT_FALSE(releasing.held);
    // Pings are turned on again before the second join, which would otherwise be lost like the
    // first before Disconnect could be tried.
    joined.server.SetPingInterval(200);
    joined.client.RemoveConnectionListener(&releasing);
    ASSERT_TRUE(joined.Join());
    releasing.held = joined.client.GetObject(20);
    joined.client.AddConnectionListener(&releasing);
    joined.client.Disconnect();
    // No wait is needed this time: Disconnect returns only after the listeners have been called.
    EXPECT_FALSE(releasing.held);
    joined.client.RemoveConnectionListener(&releasing);
}

TEST(ClientStreamTest, TheTeardownEmptiesTheCaches)
{
    JoinedClient joined;
    Testing::ObjectTable table(joined.server);
    table.Add(Testing::Digest(20, "A", "|A", {1}));
    ASSERT_TRUE(joined.Join());
    // The reference keeps the proxy alive through the teardown, so the empty caches below come
    // from clearing them and not from the proxy having died.
    ObjectReference held = joined.client.GetObject(20);
    ASSERT_NE(joined.client.FindCachedObjectById(20), nullptr);
    ASSERT_NE(joined.client.FindCachedObjectByPath("|A"), nullptr);
    joined.client.Disconnect();
    EXPECT_EQ(joined.client.FindCachedObjectById(20), nullptr);
    EXPECT_EQ(joined.client.FindCachedObjectByPath("|A"), nullptr);
    EXPECT_STREQ(held->GetName(), "A") << "the holder keeps a usable proxy";
    EXPECT_FALSE(joined.client.GetObject(20)) << "nothing is handed out while not joined";
}

// A lost server's teardown runs on the client thread while application
// threads may be inside the sound library or the mixer feedback: the join's
// objects are only no longer handed out, and stay usable until the client
// goes.
TEST(ClientStreamTest, TheServiceProxiesOfAJoinOutliveItsTeardown)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    // These are bare pointers to objects that the client owns. Nothing here keeps them alive, so
    // their lifetime is the client's promise.
    RemoteSoundLibrary* library = joined.client.GetSoundLibrary();
    RemotePerformanceMixerFeedback* feedback = joined.client.GetMixerFeedback();
    ASSERT_NE(library, nullptr);
    ASSERT_NE(feedback, nullptr);
    ServerPublishMessage quitting = ScriptedServer::Notification(1);
    quitting.mutable_server_quitting();
    joined.server.Publish(quitting);
    ASSERT_TRUE(joined.teardown.WaitForDisconnected());
    EXPECT_EQ(joined.client.GetSoundLibrary(), nullptr);
    EXPECT_EQ(joined.client.GetMixerFeedback(), nullptr);
    // The old pointer is used after the teardown on purpose: the library still answers, with
    // nothing in it.
    EXPECT_TRUE(library->GetCollectionTable().empty());
    EXPECT_EQ(library->GetTotalWaveMotionDataSize(), 0u);
    ASSERT_TRUE(joined.Join());
    EXPECT_NE(joined.client.GetSoundLibrary(), nullptr);
    EXPECT_TRUE(library->GetCollectionTable().empty()) << "the old join's object is still there";
}

TEST(ClientStreamTest, SynthRunningFollowsItsNotification)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    std::vector<std::string> calls;
    class Listener : public Client::ConnectionListener {
    public:
        void SynthRunningChanged(Client& client) override
        {
            // The client is asked from inside the callback, so the recorded values show that its
            // state is already the new one when the listener is told.
            running.push_back(client.IsSynthRunning());
            thread = std::this_thread::get_id();
        }
        std::vector<bool> running;
        std::thread::id thread;
    } listener;
    joined.client.AddConnectionListener(&listener);
    ServerPublishMessage message = ScriptedServer::Notification(1);
    message.mutable_synth_running_changed()->set_running(false);
    joined.server.Publish(message);
    // The same message object is changed and published again. The first publish must have taken
    // its content already, or both notifications would say true.
    message.mutable_synth_running_changed()->set_running(true);
    joined.server.Publish(message);
    // The client thread fills the vector without a lock. Reading it is in order only after this
    // checkpoint, when both notifications have been handled.
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(listener.running, (std::vector<bool>{false, true}));
    EXPECT_NE(listener.thread, std::this_thread::get_id());
    joined.client.Disconnect();
    joined.client.RemoveConnectionListener(&listener);
}

} // namespace
} // namespace Quorvane
