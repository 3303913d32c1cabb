/*
 * Runs the Server class through its public interface: some tests start it on a free port pair and
 * reach it with a TCP client and an in-process subscriber, others call its methods directly
 * without starting it. The fixture gives each test its own root object and server. Tests that
 * check notifications first go through StartAndSubscribe, whose wait for a heartbeat shows that
 * the subscription is in place. Small subclasses stand in for the client filter, the quit listener
 * and the sounding performance, so that the expected results are fixed numbers. Objects hung under
 * the root live on the test's stack and are taken out of it at the end.
 */
#include "rpcz/Server/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "Bank/Loading/ProgressList.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "rpcz/Server/ClientServiceImpl.h"
#include "rpcz/Server/FileSystemServiceImpl.h"
#include "rpcz/Server/SoundingPerformance.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"
#include "rpcz/service.h"

#include <google/protobuf/descriptor.h>
#include "tests/rpcz/Server/ServerTestSupport.h"

namespace Quorvane::Testing::ServerTesting {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A client of the real RPC layer over TCP on loopback.
class RemoteClient {
public:
    // Each client runs an RPC application of its own with one worker thread, but on the ZMQ
    // context instance that the subscribers also use. Creating the channel does not show that a
    // server listens; only the status of a call does.
    explicit RemoteClient(int port)
    {
        rpcz::application_options options;
        options.worker_thread_count = 1;
        options.zmq_context = API::ZmqContext::GetInstance();
        mApplication = std::make_unique<rpcz::application>(options);
        mChannel.reset(mApplication->create_channel("tcp://127.0.0.1:" + std::to_string(port)));
    }

    // The call's final state; `response` filled when it is OK.
    rpcz::status_code Call(const std::string& method, const google::protobuf::Message& request,
                           google::protobuf::Message& response, int deadlineMs = 5000)
    {
        // `method` must be spelled as in the ClientService descriptor, because FindMethodByName
        // gives null for a name it does not know.
        rpcz::rpc call;
        call.set_deadline_ms(deadlineMs);
        mChannel->call_method("ClientService", Msg::ClientService::descriptor()->FindMethodByName(method), request,
                              &response, &call, nullptr);
        // The call was started with a null callback, so this wait makes it synchronous. It also
        // keeps `call` and `response`, which the channel was given by address, alive until the
        // call has ended by a reply or by its deadline.
        call.wait();
        return call.get_status();
    }

private:
    // Declared before the channel it creates: members are destroyed in reverse order, so the
    // channel goes first.
    std::unique_ptr<rpcz::application> mApplication;
    std::unique_ptr<rpcz::rpc_channel> mChannel;
};

// Adds nothing to the fixture. A new instance is built for each test, so client ids, counts and
// listeners start afresh.
class ServerTest : public ServerFixture {};

TEST_F(ServerTest, StartServesAndPublishesAHeartbeatUntilStop)
{
    ASSERT_TRUE(StartAndSubscribe());
    EXPECT_TRUE(mServer->IsRunning());
    EXPECT_EQ(mServer->GetPort(), mPort);

    // The heartbeat goes on, addressed to the server.
    std::optional<Msg::ServerPublishMessage> ping = mSubscriber->Receive(std::chrono::seconds(3));
    // An ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(ping.has_value());
    EXPECT_TRUE(ping->has_server_ping());
    EXPECT_EQ(ping->object_id(), 1);

    // Requests are served over TCP.
    RemoteClient client(mPort);
    Msg::ClientIdentifyServerResponse identity;
    EXPECT_EQ(client.Call("IdentifyServer", Msg::ClientIdentifyServerRequest(), identity), rpcz::status::OK);

    // The services, in registration order (the sound library's joins second).
    std::vector<std::string> names;
    for (const std::unique_ptr<rpcz::service>& service : mServer->GetServices())
        names.push_back(service->GetDescriptor()->name());
    // The order is part of what is checked, and the file request test below relies on it when it
    // takes the service at index 3.
    EXPECT_EQ(names, (std::vector<std::string>{"ClientService", "SoundLibraryService", "EventService",
                                               "FileSystemService", "ObjectService", "ParameterDescriptorService",
                                               "UndoService"}));

    mServer->Stop();
    EXPECT_FALSE(mServer->IsRunning());
    EXPECT_TRUE(mServer->IsStopped());
    // The server forgets its port on Stop, while the fixture's mPort keeps the number for later
    // connection attempts.
    EXPECT_EQ(mServer->GetPort(), 0);
}

TEST_F(ServerTest, TheMachineChangingFileRequestsNeedAJoinedConnection)
{
    ASSERT_TRUE(StartAndSubscribe());
    // Index 3 is FileSystemService in the registration order checked above. If that order changes,
    // the cast gives null and the ASSERT ends the test before the pointer is used.
    auto* files = dynamic_cast<FileSystemServiceImpl*>(mServer->GetServices().at(3).get());
    ASSERT_NE(files, nullptr);
    Msg::StartSystemUpdateRequest update;
    update.set_updater_path("/Updater/CurrentUpdater");
    Msg::SetCalibrationDataRequest calibration;
    calibration.set_calibration_data("calibration");

    ::testing::internal::CaptureStderr();
    // The name "stranger" was never passed to AddClient, so this connection has not joined,
    // although the server is running and the request is filled in.
    const Msg::StartSystemUpdateResponse refused =
        CallFrom("stranger", *files, &FileSystemServiceImpl::StartSystemUpdate, update);
    EXPECT_EQ(refused.result(), Msg::RESULT_GENERIC_FAILURE);
    // The refusal says why, so that a client has a text to show.
    EXPECT_NE(refused.result_string().find("has not joined"), std::string::npos) << refused.result_string();
    EXPECT_EQ(CallFrom("stranger", *files, &FileSystemServiceImpl::SetCalibrationData, calibration).result(),
              Msg::RESULT_GENERIC_FAILURE);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("StartSystemUpdate refused"), std::string::npos) << err;
    EXPECT_NE(err.find("SetCalibrationData refused"), std::string::npos) << err;
}

TEST_F(ServerTest, APortInUseGivesFalseAndNothingIsEverPublished)
{
    struct Case {
        const char* name;
        int offset;  // the port taken: P or P + 1
    };
    // Start needs both ports of the pair, so either one being taken must make it fail: offset 0
    // blocks P, offset 1 blocks P + 1.
    for (const Case& c : {Case{"request port", 0}, Case{"notification port", 1}}) {
        SCOPED_TRACE(c.name);
        const int port = FreePortPair();
        // Holds the port on all interfaces for one round of the loop; its destructor gives the
        // port back before the next round picks a new pair.
        zmq::socket_t blocker(*API::ZmqContext::GetInstance(), ZMQ_ROUTER);
        blocker.set(zmq::sockopt::linger, 0);
        blocker.bind("tcp://*:" + std::to_string(port + c.offset));

        Server server(mRoot, "_test._tcp");
        // Connected before Start is tried, so that a message sent even briefly during the failed
        // start would be noticed.
        Subscriber subscriber(port);
        EXPECT_FALSE(server.Start(port, "Test", false));
        EXPECT_FALSE(server.IsRunning());
        Msg::ServerPublishMessage message;
        message.set_object_id(1);
        message.mutable_checkpoint();
        server.PublishMessage(message);
        // Any notification fails this check, a heartbeat as well as the checkpoint published
        // above. The wait is as long as the one WaitUntilSubscribed allows for a single message.
        EXPECT_FALSE(subscriber.Receive(std::chrono::milliseconds(1500)).has_value());
    }
}

TEST_F(ServerTest, ServerQuittingIsTheLastMessageAndNothingFollowsStop)
{
    ASSERT_TRUE(StartAndSubscribe());
    // Another thread publishes without pause while the server stops.
    std::atomic<bool> done{false};
    // The thread uses `done` and the server by reference, so it must be joined before the test
    // returns. No ASSERT may stand between here and the join: it would return early and destroy a
    // joinable thread, which terminates the program.
    std::thread publisher([&] {
        Msg::ServerPublishMessage message;
        message.set_object_id(1);
        message.mutable_checkpoint()->set_checkpoint_id(7);
        while (!done.load()) {
            mServer->PublishMessage(message);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The pauses on both sides of Stop let the publisher send before it, during it and after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mServer->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done.store(true);
    publisher.join();

    // Heartbeats are kept here, so that one sent after the quitting message would show up as the
    // last message and fail the test.
    const std::vector<Msg::ServerPublishMessage> messages = mSubscriber->Drain(std::chrono::milliseconds(500), true);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().has_server_quitting());
    EXPECT_EQ(messages.back().object_id(), 1);
    int quitting = 0;
    for (const Msg::ServerPublishMessage& message : messages)
        quitting += message.has_server_quitting() ? 1 : 0;
    EXPECT_EQ(quitting, 1);

    // After Stop: no request is served, nothing is published.
    RemoteClient client(mPort);
    Msg::ClientIdentifyServerResponse identity;
    // A short deadline, because no answer is expected. Any status other than OK passes.
    EXPECT_NE(client.Call("IdentifyServer", Msg::ClientIdentifyServerRequest(), identity, 300), rpcz::status::OK);
    Msg::ServerPublishMessage late;
    late.mutable_server_ping();
    mServer->PublishMessage(late);
    EXPECT_FALSE(mSubscriber->Receive(std::chrono::milliseconds(300)).has_value());
}

TEST_F(ServerTest, ASubscriberThatStopsReadingLosesMessagesAndTheOthersMissNothing)
{
    ASSERT_TRUE(StartAndSubscribe());
    Subscriber stalled(mPort);
    // Subscribed once it has a heartbeat; from then on it reads nothing.
    ASSERT_TRUE(stalled.WaitUntilSubscribed());

    // Three times the high water mark is more than the stalled subscriber's queue is expected to
    // hold, so that messages have to be dropped for it.
    constexpr int kMessages = 3 * Server::kNotificationHighWaterMark;
    // Both the number of checkpoints read and the id expected next, since ids start at 0 and go up
    // by one.
    std::atomic<int> received{0};
    std::thread reader([&] {
        while (received.load() < kMessages) {
            std::optional<Msg::ServerPublishMessage> message = mSubscriber->Receive(std::chrono::seconds(5));
            if (!message)
                return;
            if (message->has_checkpoint()) {
                // Comparing the id with the count catches a lost, repeated or reordered
                // checkpoint, not just a wrong total. Heartbeats are skipped and do not move the
                // count.
                EXPECT_EQ(message->checkpoint().checkpoint_id(), static_cast<std::uint32_t>(received.load()));
                received.fetch_add(1);
            }
        }
    });
    Msg::ServerPublishMessage message;
    message.set_object_id(1);
    // The publisher is paced by the reading subscriber alone: with nothing read yet, it stops
    // after sending id 501 and goes on once the first checkpoint is counted. The stalled
    // subscriber has no part in this, so it cannot hold the others up.
    for (int i = 0; i < kMessages; ++i) {
        message.mutable_checkpoint()->set_checkpoint_id(static_cast<std::uint32_t>(i));
        mServer->PublishMessage(message);
        // Keeps the reading subscriber within its own queue.
        while (i - received.load() > 500)
            std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(received.load(), kMessages);

    // Only now is the stalled subscriber read, until 200 ms pass in silence. Some checkpoints must
    // have been queued for it, but fewer than were published; heartbeats are not counted.
    int queued = 0;
    while (std::optional<Msg::ServerPublishMessage> held = stalled.Receive(std::chrono::milliseconds(200)))
        queued += held->has_checkpoint() ? 1 : 0;
    EXPECT_GT(queued, 0);
    EXPECT_LT(queued, kMessages);
}

TEST_F(ServerTest, ClientIdsCountUpFromOneAndWrapToZero)
{
    std::string reason;
    CaptureStdout();
    EXPECT_EQ(mServer->AddClient("A", "1", reason, "peer"), 1);
    EXPECT_EQ(mServer->AddClient("B", "1", reason, "peer"), 2);
    // Uses up the ids 3 to 65535, so that the next client meets the wrap: the 65536th gets 0 and
    // the 65537th gets 1 again.
    for (int id = 3; id <= 65535; ++id)
        mServer->AddClient("C", "1", reason, "peer");
    EXPECT_EQ(mServer->AddClient("D", "1", reason, "peer"), 0);
    EXPECT_EQ(mServer->AddClient("E", "1", reason, "peer"), 1);
    const std::string out = GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this compares the first
    // two lines and ignores the thousands after them.
    EXPECT_EQ(out.rfind("Server::numConnectedClients = 1\nServer::numConnectedClients = 2\n", 0), 0u);
    // The count does not wrap with the ids: 2 + 65533 + 2 = 65537. It also shows that repeated
    // joins over the one connection "peer" are each counted.
    EXPECT_EQ(mServer->GetNumConnectedClients(), 65537);
}

// Refuses the client name "Old Librarian".
class RefusingServer : public Server {
public:
    using Server::Server;
    // Compares the whole name exactly. The text left in `reason` is what AddClient hands back to
    // its caller along with the id 0.
    bool AllowClient(const std::string& name, const std::string&, std::string& reason) override
    {
        if (name != "Old Librarian")
            return true;
        reason = "Not supported.";
        return false;
    }
};

TEST_F(ServerTest, TheClientCountNeverGoesBelowZeroAndCountsPerConnection)
{
    RefusingServer server(mRoot, "");
    std::string reason;
    CaptureStdout();
    // A stray Remove: nothing to lower, the line still printed.
    server.RemoveClient("stranger");
    EXPECT_EQ(server.GetNumConnectedClients(), 0);
    // A refused client is not counted and has not joined.
    EXPECT_EQ(server.AddClient("Old Librarian", "1", reason, "a"), 0);
    EXPECT_EQ(reason, "Not supported.");
    EXPECT_FALSE(server.HasJoined("a"));
    // The refused client used up no id, so the first accepted one still gets 1.
    EXPECT_EQ(server.AddClient("Editor", "1", reason, "a"), 1);
    EXPECT_EQ(server.AddClient("Editor", "1", reason, "b"), 2);
    // Remove lowers the count only for a connection that joined.
    server.RemoveClient("c");
    EXPECT_EQ(server.GetNumConnectedClients(), 2);
    // The first removal ends the connection's membership and lowers the count from 2 to 1; the
    // second finds "a" no longer joined and leaves the count alone.
    server.RemoveClient("a");
    server.RemoveClient("a");
    EXPECT_EQ(server.GetNumConnectedClients(), 1);
    EXPECT_FALSE(server.HasJoined("a"));
    EXPECT_TRUE(server.HasJoined("b"));
    // One line for each RemoveClient, whether or not it changed the count, and one for each
    // accepted AddClient: 0, 1, 2, 2, 1, 1. The refused client printed nothing.
    EXPECT_EQ(GetCapturedStdout(),
              "Server::numConnectedClients = 0\nServer::numConnectedClients = 1\n"
              "Server::numConnectedClients = 2\nServer::numConnectedClients = 2\n"
              "Server::numConnectedClients = 1\nServer::numConnectedClients = 1\n");
}

// The zone is set to UTC for the process, so that local time gives the same seconds on any
// machine. For example, 2024 with month 0 and day 15 starts at 1705276800, and 12:34:56 adds
// 45296, which makes 1705322096.
TEST_F(ServerTest, SetDateTimeConvertsLocalTimeWithTheMonthFromZero)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::vector<std::time_t> set;
    bool clockWorks = true;

    struct Case {
        const char* name;
        std::uint32_t year, month, day, hour, minute, second;
        bool clock;
        bool result;
        std::time_t expected;  // -1: the clock is not asked
    };
    // Impossible dates must be refused, not carried over into the next month as mktime would do:
    // month 1 with day 30 is 30 February. In the last case the date is good and the clock is
    // asked, but its refusal makes the result false.
    const Case cases[] = {
        {"January as month 0", 2024, 0, 15, 12, 34, 56, true, true, 1705322096},
        {"December as month 11", 2023, 11, 31, 23, 59, 59, true, true, 1704067199},
        {"a day the month does not have", 2023, 1, 30, 0, 0, 0, true, false, -1},
        {"month 12", 2023, 12, 1, 0, 0, 0, true, false, -1},
        {"an hour out of range", 2023, 5, 1, 24, 0, 0, true, false, -1},
        {"a year the clock cannot hold", 4294967295u, 0, 1, 0, 0, 0, true, false, -1},
        {"a clock that refuses", 2024, 0, 15, 12, 34, 56, false, false, 1705322096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set.clear();
        clockWorks = c.clock;
        // A new server for each case, because IsDateAndTimeSet must start out false for the
        // failing ones.
        Server server(mRoot, "");
        server.SetClockSetter([&](std::time_t seconds) {
            set.push_back(seconds);
            return clockWorks;
        });
        EXPECT_EQ(server.SetDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.result);
        EXPECT_EQ(server.IsDateAndTimeSet(), c.result);
        // A negative expectation means that the date was rejected before the clock setter was
        // called.
        if (c.expected < 0) {
            EXPECT_TRUE(set.empty());
        } else {
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set[0], c.expected);
        }
    }
}

// Records its calls; the first one removes `remove` and adds `add`.
class RecordingQuitListener : public Server::QuitListener {
public:
    RecordingQuitListener(std::vector<int>& calls, int id) : mCalls(calls), mId(id) {}
    void QuitRequested() override
    {
        // Recorded before the list is changed, so the order of calls stays visible even while
        // listeners are being swapped.
        mCalls.push_back(mId);
        if (server != nullptr) {
            server->RemoveQuitListener(remove);
            server->AddQuitListener(add);
            // Cleared so that the swap happens only once; a later QuitRequested just records the
            // id.
            server = nullptr;
        }
    }
    // Not owned. While this is null the listener only records, and `remove` and `add` are not
    // looked at.
    Server* server = nullptr;
    Server::QuitListener* remove = nullptr;
    Server::QuitListener* add = nullptr;

private:
    std::vector<int>& mCalls;
    const int mId;
};

TEST_F(ServerTest, RequestQuitSetsTheFlagAndTellsTheListenersInOrder)
{
    std::vector<int> calls;
    RecordingQuitListener first(calls, 1), second(calls, 2), third(calls, 3), late(calls, 4);
    // Only the first listener changes the list, and it does so from inside the server's own loop:
    // 1, 2, 3 becomes 1, 3, 4 while the loop still stands at 1.
    first.server = mServer.get();
    first.remove = &second;
    first.add = &late;
    mServer->AddQuitListener(&first);
    mServer->AddQuitListener(&second);
    mServer->AddQuitListener(&third);
    EXPECT_FALSE(mServer->IsQuitRequested());
    mServer->RequestQuit();
    EXPECT_TRUE(mServer->IsQuitRequested());
    // The second was removed during the call; the one added then is told too.
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
    calls.clear();
    // The changed list stays in force, and since the first listener swaps no more, 4 is not added
    // a second time.
    mServer->RequestQuit();
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
}

TEST_F(ServerTest, LookupsByPathStartAtTheRootAndMarkThePath)
{
    ProgressList progress;
    ServerObject group("Group");
    ServerObject leaf("Leaf");
    mRoot.AddChildObject(&progress);
    mRoot.AddChildObject(&group);
    group.AddChildObject(&leaf);

    struct Case {
        const char* path;
        Object* expected;
    };
    // A path names each step down from the root, so "|Leaf" finds nothing although such an object
    // exists under Group. The empty path is the root itself.
    const Case cases[] = {
        {"|Progress", &progress},
        {"|Group|Leaf", &leaf},
        {"|Leaf", nullptr},
        {"|Nothing|Progress", nullptr},
        {"", &mRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mServer->FindObjectByFullPath(c.path), c.expected);
        // Unlike FindObjectByFullPath, this lookup hands out a reference that the caller has to
        // release.
        ServerObject* referenced = mServer->GetObjectByPath(c.path);
        EXPECT_EQ(referenced, c.expected);
        if (referenced != nullptr)
            referenced->ReleaseReference();
    }
    EXPECT_EQ(mServer->FindObjectByFullPath(nullptr), nullptr);

    // The found object and its ancestors are marked, the rest not.
    EXPECT_TRUE(leaf.IsPublished());
    EXPECT_TRUE(group.IsPublished());
    EXPECT_TRUE(mRoot.IsPublished());
    // Added after the lookups, so no search has passed through it yet. Finding it by id below
    // marks it just as a path lookup does.
    ServerObject other("Other");
    mRoot.AddChildObject(&other);
    EXPECT_FALSE(other.IsPublished());

    Msg::ObjectPath byId;
    byId.set_id(static_cast<std::int64_t>(other.GetID()));
    EXPECT_EQ(mServer->FindObject(byId), &other);
    EXPECT_TRUE(other.IsPublished());
    // The children are locals and die before mRoot, which belongs to the fixture, so they are
    // taken out first.
    mRoot.RemoveChildObjects(0, mRoot.GetNumChildren(), false);
}

// A sounding performance whose readers give fixed numbers and count reads.
class TestSoundingPerformance : public SoundingPerformance {
public:
    // Counts into the performance's `reads` by reference, so the performance has to outlive its
    // readers.
    class FixedReader : public ValueReader {
    public:
        FixedReader(float value, int& reads) : mValue(value), mReads(reads) {}
        float Read() noexcept override
        {
            ++mReads;
            return mValue;
        }

    private:
        const float mValue;
        int& mReads;
    };

    bool IsSounding() override { return sounding; }
    std::unique_ptr<ValueReader> PrepareModulatedValue(ServerObject& parameter) override
    {
        return std::make_unique<FixedReader>(0.25f, reads);
    }
    // Source 0 has no reader, which the server must report as 0. Other sources give a value that
    // tells them apart: 312 reads as 0.312.
    std::unique_ptr<ValueReader> PrepareModulationSource(ServerObject&, int modSource) override
    {
        if (modSource == 0)
            return nullptr;
        return std::make_unique<FixedReader>(static_cast<float>(modSource) / 1000.0f, reads);
    }

    bool sounding = true;
    int reads = 0;
};

// A descriptor whose parameters have modulated values.
class ModulatedDescriptor : public BasicParameterDescriptor {
public:
    using BasicParameterDescriptor::BasicParameterDescriptor;
    // Makes the server ask the performance for a reader instead of reporting the parameter's own
    // value.
    bool HasModulatedValues() const override { return true; }
};

TEST_F(ServerTest, ModulatedValuesAreEmptyWithNothingSoundingAndInRequestOrderOtherwise)
{
    ServerObject patch("Patch");
    BasicParameterDescriptor plainDescriptor{"Server Test Plain", 0, 100, nullptr,
                                             ParameterDescriptor::NUMERIC_INT, nullptr, false};
    ModulatedDescriptor modulatedDescriptor{"Server Test Modulated", 0, 100, nullptr,
                                            ParameterDescriptor::NUMERIC_INT, nullptr, false};
    IntParameter plain;
    IntParameter modulated;
    patch.AddParameter(&plain, "Plain", &plainDescriptor, ParameterValue(std::int32_t{50}));
    patch.AddParameter(&modulated, "Modulated", &modulatedDescriptor, ParameterValue(std::int32_t{10}));
    mRoot.AddChildObject(&patch);

    Msg::GetModulatedValuesAndSourcesRequest request;
    // Unresolvable entries are mixed in on purpose: a path to nothing, and further down an entry
    // with neither path nor id. Each must still take its place in the answer, so that a client can
    // match values to requests by index.
    request.add_object_path()->set_path("|Patch|Modulated");
    request.add_object_path()->set_path("|Patch|Missing");
    request.add_object_path()->set_path("|Patch|Plain");
    request.add_object_path();
    auto* source = request.add_mod_source_specifier();
    source->mutable_reference_path()->set_path("|Patch");
    source->set_mod_source(312);
    auto* noSource = request.add_mod_source_specifier();
    noSource->mutable_reference_path()->set_path("|Patch");
    noSource->set_mod_source(0);
    auto* missing = request.add_mod_source_specifier();
    missing->mutable_reference_path()->set_path("|Nowhere");
    missing->set_mod_source(5);

    // Nothing sounding: both lists empty, whatever the request holds.
    Msg::GetModulatedValuesAndSourcesResponse none;
    mServer->GetModulatedValuesAndSources(request, none);
    EXPECT_EQ(none.object_value_size(), 0);
    EXPECT_EQ(none.mod_source_value_size(), 0);
    TestSoundingPerformance performance;
    // A performance that is set but silent must give the same empty answer as none at all.
    performance.sounding = false;
    mServer->SetSoundingPerformance(&performance);
    mServer->GetModulatedValuesAndSources(request, none);
    EXPECT_EQ(none.object_value_size(), 0);

    performance.sounding = true;
    Msg::GetModulatedValuesAndSourcesResponse response;
    mServer->GetModulatedValuesAndSources(request, response);
    ASSERT_EQ(response.object_value_size(), 4);
    // The modulated parameter holds 10 of 100, so its own value would be 0.1; 0.25 shows that the
    // reader was used. The plain one gives its own value scaled to the range, 50 of 100 = 0.5.
    // Entries that were not found give 0.
    EXPECT_FLOAT_EQ(response.object_value(0), 0.25f);
    EXPECT_FLOAT_EQ(response.object_value(1), 0.0f);
    EXPECT_FLOAT_EQ(response.object_value(2), 0.5f);
    EXPECT_FLOAT_EQ(response.object_value(3), 0.0f);
    ASSERT_EQ(response.mod_source_value_size(), 3);
    EXPECT_FLOAT_EQ(response.mod_source_value(0), 0.312f);
    EXPECT_FLOAT_EQ(response.mod_source_value(1), 0.0f);
    EXPECT_FLOAT_EQ(response.mod_source_value(2), 0.0f);
    // Only the readers ran on the sub-rate side, once each.
    EXPECT_EQ(performance.reads, 2);
    // The performance is a local, so the server must let go of it before it goes out of scope.
    mServer->SetSoundingPerformance(nullptr);
    mRoot.RemoveChildObjects(0, mRoot.GetNumChildren(), false);
}

} // namespace
} // namespace Quorvane::Testing::ServerTesting
