// The proxies of the instrument's event manager, undo managers and mixer
// feedback.

#include <gtest/gtest.h>

#include <condition_variable>

#include "API/Client/RemoteEventManager.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemotePerformanceMixerFeedback.h"
#include "API/Client/RemoteUndoManager.h"
#include "API/Message/EventMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "ClientTestSupport.h"
#include "System/ChangeListener.h"

namespace Quorvane {
namespace {

using Testing::Digest;
using Testing::JoinedClient;
using Testing::ScriptedServer;
using ZarnProtocolMessage::ServerPublishMessage;

TEST(RemoteServiceProxiesTest, EventsGoOutUnchanged)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    RemoteEventManager& events = *joined.client.GetEventManager();
    events.NoteOn(1, 60, 100);
    events.NoteOff(16, 60, 0);
    const std::uint8_t bytes[] = {0xb0, 0x07, 0x40};
    events.RawMidiMessage(bytes, 3);
    // A length of 0 is not filtered out: a request with an empty message still goes out, which
    // makes two raw requests below.
    events.RawMidiMessage(bytes, 0);
    const auto on = joined.server.GetRequests("EventService", "NoteOn");
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].As<ZarnProtocolMessage::NoteOnRequest>().note(), 60);
    EXPECT_EQ(on[0].As<ZarnProtocolMessage::NoteOnRequest>().velocity(), 100);
    // Channel 16 arrives as 16, so channels are passed on as given and not shifted to start at 0.
    EXPECT_EQ(joined.server.GetRequests("EventService", "NoteOff")[0].As<ZarnProtocolMessage::NoteOffRequest>().channel(),
              16);
    const auto raw = joined.server.GetRequests("EventService", "RawMidiMessage");
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].As<ZarnProtocolMessage::RawMidiMessageRequest>().midi_message(), "\xb0\x07\x40");
    EXPECT_EQ(raw[1].As<ZarnProtocolMessage::RawMidiMessageRequest>().midi_message(), "");
}

TEST(RemoteServiceProxiesTest, ANoteToAServerThatDoesNotAnswerReturnsAfterTheTimeOut)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    // Shortened only after Join, so that joining still has the usual time.
    joined.client.SetRequestTimeout(200);
    joined.server.SetSilent("EventService", "NoteOn");
    // NoteOn gives no result to check; the point is that it returns at all. The request still
    // counts, because the server received it and merely did not answer.
    joined.client.GetEventManager()->NoteOn(1, 60, 100);
    EXPECT_EQ(joined.server.CountRequests("EventService", "NoteOn"), 1u);
}

// Lets a test wait for change callbacks that may come on another thread. The mutex guards the
// count, and the lock is released before notifying so that the woken thread need not wait for it.
class CountingChangeListener : public ChangeListener {
public:
    void ChangeListenerCallback(ChangeBroadcaster*) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++count;
        }
        mCondition.notify_all();
    }
    bool WaitFor(int expected)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate also covers a callback that came before the wait began. The limit of 10
        // seconds turns a missing callback into a failed test instead of a hang.
        return mCondition.wait_for(lock, std::chrono::seconds(10), [&] { return count >= expected; });
    }
    int count = 0;

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
};

// Fills in only the undo half; the redo fields keep their protobuf defaults, false and an empty
// string.
ZarnProtocolMessage::GetStatusResponse Status(bool canUndo, const std::string& undo)
{
    ZarnProtocolMessage::GetStatusResponse response;
    response.mutable_status()->set_can_undo(canUndo);
    response.mutable_status()->set_undo_description(undo);
    return response;
}

TEST(RemoteServiceProxiesTest, UndoManagersAreSharedByIdAndRebuiltAfterTheLastHolder)
{
    JoinedClient joined;
    Testing::ObjectTable table(joined.server);
    auto first = Digest(20, "A", "|A", {1});
    first.set_undo_manager_id(900);
    auto second = Digest(21, "B", "|B", {1});
    // Both objects name undo manager 900, so their proxies must share one manager.
    second.set_undo_manager_id(900);
    table.Add(first);
    table.Add(second);
    joined.server.SetResponse("UndoService", "GetStatus", Status(true, "Edit Level"));
    ASSERT_TRUE(joined.Join());
    {
        ObjectReference a = joined.client.GetObject(20);
        ObjectReference b = joined.client.GetObject(21);
        ASSERT_TRUE(a && b);
        ASSERT_NE(a->GetUndoManager(), nullptr);
        EXPECT_EQ(a->GetUndoManager(), b->GetUndoManager());
        EXPECT_TRUE(a->GetUndoManager()->CanUndo());
        EXPECT_EQ(a->GetUndoManager()->GetUndoName(), "Edit Level");
        // One request serves both objects and all the calls above: the status is fetched when the
        // manager is built and then kept.
        EXPECT_EQ(joined.server.CountRequests("UndoService", "GetStatus"), 1u);
    }
    // Both proxies go on the client thread; the manager with the last.
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    auto rebuilt = RemoteUndoManager::Get(joined.client, 900);
    EXPECT_EQ(joined.server.CountRequests("UndoService", "GetStatus"), 2u) << "built again, status asked again";
    // While rebuilt holds the manager, another Get with the same id returns that one instead of
    // building a new one.
    EXPECT_EQ(RemoteUndoManager::Get(joined.client, 900), rebuilt);
}

TEST(RemoteServiceProxiesTest, TheUndoStatusFollowsItsNotificationOnly)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    auto manager = RemoteUndoManager::Get(joined.client, 900);
    CountingChangeListener listener;
    manager->AddChangeListener(&listener);
    EXPECT_FALSE(manager->CanUndo());

    // True means only that the request succeeded; the undo state itself waits for the server's
    // notification.
    EXPECT_TRUE(manager->Undo());
    EXPECT_FALSE(manager->CanUndo()) << "a successful Undo changes nothing by itself";
    const auto undone = joined.server.GetRequests("UndoService", "Undo");
    ASSERT_EQ(undone.size(), 1u);
    EXPECT_FALSE(undone[0].As<ZarnProtocolMessage::UndoRequest>().current_transaction_only());
    EXPECT_TRUE(manager->UndoCurrentTransactionOnly());
    // Both calls use the server's Undo method and differ only in this flag, so this is the second
    // entry in the same list.
    EXPECT_TRUE(joined.server.GetRequests("UndoService", "Undo")[1]
                    .As<ZarnProtocolMessage::UndoRequest>()
                    .current_transaction_only());

    manager->SetDirty();
    EXPECT_TRUE(manager->IsDirty());
    EXPECT_EQ(joined.server.CountRequests("UndoService", "SetDirty"), 0u) << "nothing is sent";

    // Has the manager's id but another kind, and is published first. If it called the listener,
    // the count would be 2 by the time it is checked.
    ServerPublishMessage other = ScriptedServer::Notification(900);
    other.mutable_object_renamed()->set_name("x");
    joined.server.Publish(other);
    ServerPublishMessage status = ScriptedServer::Notification(900);
    status.mutable_undo_status_changed()->mutable_status()->set_can_redo(true);
    status.mutable_undo_status_changed()->mutable_status()->set_redo_description("Paste");
    joined.server.Publish(status);
    ASSERT_TRUE(listener.WaitFor(1));
    // WaitFor returns at the first callback; the checkpoint then gives an extra one the chance to
    // show before the exact count is compared.
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(listener.count, 1) << "other kinds call no listener";
    EXPECT_TRUE(manager->CanRedo());
    EXPECT_EQ(manager->GetRedoName(), "Paste");
    EXPECT_FALSE(manager->IsDirty()) << "the notification sets it back";

    joined.server.SetError("UndoService", "Redo", -6, "no");
    EXPECT_FALSE(manager->Redo());
    manager->BeginNewTransaction("Paste Program");
    EXPECT_EQ(joined.server.GetRequests("UndoService", "BeginNewTransaction")
                  .front()
                  .As<ZarnProtocolMessage::BeginNewTransactionRequest>()
                  .action_name(),
              "Paste Program");
    // The listener is destroyed before the manager, as it was declared later, so it must be
    // removed first and no callback may still be running.
    manager->RemoveChangeListenerAndWait(&listener);
}

// Keeps each list in order of arrival, so a test can see skipped, merged or extra calls and not
// just the last state.
class FeedbackListener : public RemotePerformanceMixerFeedback::Listener {
public:
    void MixerFeedbackChanged(const std::vector<std::int64_t>& ids) override { lists.push_back(ids); }
    std::vector<std::vector<std::int64_t>> lists;
};

TEST(RemoteServiceProxiesTest, MixerFeedbackHandsOnTheLatestList)
{
    JoinedClient joined;
    ASSERT_TRUE(joined.Join());
    RemotePerformanceMixerFeedback* feedback = joined.client.GetMixerFeedback();
    ASSERT_NE(feedback, nullptr);
    FeedbackListener listener;
    feedback->AddListener(&listener);
    auto publish = [&](std::vector<std::int64_t> ids) {
        ServerPublishMessage message = ScriptedServer::Notification(1);
        auto* carried = message.mutable_performance_mixer_feedback();
        for (const std::int64_t id : ids)
            carried->add_feedback_object_id(id);
        joined.server.Publish(message);
    };
    // The repeated 5 and the order must survive: the ids are handed on as a list, neither sorted
    // nor made unique.
    publish({5, 5, 3});
    publish({7});
    // An empty list is news as well: it reaches the listener and replaces {7}, which is why the
    // getter ends up empty.
    publish({});
    // Same id but another kind of message, so it must add no fourth list.
    ServerPublishMessage other = ScriptedServer::Notification(1);
    other.mutable_sound_library_sound_added()->add_id_range(1);
    joined.server.Publish(other);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(listener.lists, (std::vector<std::vector<std::int64_t>>{{5, 5, 3}, {7}, {}}));
    EXPECT_TRUE(feedback->GetFeedbackObjectIds().empty());
    feedback->RemoveListener(&listener);
}

} // namespace
} // namespace Quorvane
