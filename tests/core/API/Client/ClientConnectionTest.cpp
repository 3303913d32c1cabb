// Joining, identifying and leaving a server, against the scripted server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "API/Client/ClientEndpoints.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Client/TessaloomClient.h"
#include "core/API/Client/ScriptedServer/ScriptedServer.h"

namespace Quorvane {
namespace {

using Testing::ScriptedServer;

// Records the connection listener calls, in order.
class RecordingListener : public Client::ConnectionListener {
public:
    // The vector is kept by reference and shared between recorders, so it must outlive each
    // recorder; the name in front of an entry tells who wrote it.
    explicit RecordingListener(std::string name, std::vector<std::string>& calls) : mName(std::move(name)), mCalls(calls) {}
    void ClientConnected(Client&) override { Record("connected"); }
    void ClientDisconnecting(Client&) override { Record("disconnecting"); }
    void ClientDisconnected(Client&) override { Record("disconnected"); }
    void SynthRunningChanged(Client&) override { Record("synth"); }

private:
    // Appends one entry such as "first connected", so the position in the shared vector is the
    // order of the calls across all recorders, not just within one.
    void Record(const char* what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        mCalls.push_back(mName + " " + what);
    }
    // One mutex for the whole class: several recorders append to the same vector, and a mutex per
    // object would not keep two of them apart.
    static inline std::mutex mutex;
    std::string mName;
    std::vector<std::string>& mCalls;
};

// Follows one client through a full join and leave, checking the client's own state, the requests
// the server received and the order in which the listeners were told.
TEST(ClientConnectionTest, JoinsIdentifiesAndLeavesInOrder)
{
    ScriptedServer server;
    std::vector<std::string> calls;
    RecordingListener first("first", calls);
    RecordingListener second("second", calls);
    {
        // The inner scope destroys the client before the call list is compared, so anything its
        // destructor reported would show up there. The listeners are declared outside and so
        // outlive the client they are registered with.
        Tessal8::TessaloomClient client;
        client.AddConnectionListener(&first);
        client.AddConnectionListener(&second);
        // Adding the same listener again must not double its calls: the expected list at the end
        // has "first" once per event.
        client.AddConnectionListener(&first);
        ASSERT_EQ(client.Connect("Test Client", "1.2", server.Host(), server.Port(), "tessaloom"), Client::kJoined);
        EXPECT_TRUE(client.IsConnected());
        EXPECT_EQ(client.GetClientId(), 1);
        EXPECT_EQ(client.GetProductName(), "tessaloom");
        EXPECT_EQ(client.GetProductNameCode(), "m52730");
        EXPECT_EQ(client.GetProductVersion(), "2.0.0");
        EXPECT_TRUE(client.IsSynthRunning());
        EXPECT_NE(client.GetSoundLibrary(), nullptr);
        EXPECT_NE(client.GetMixerFeedback(), nullptr);
        // The endpoint holds the numeric address and the request port, as built from the host and
        // port given to Connect.
        EXPECT_EQ(client.GetRequestEndpoint(), "tcp://127.0.0.1:" + std::to_string(server.Port()));

        const auto added = server.GetRequests("ClientService", "Add");
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].As<ZarnProtocolMessage::ClientAddRequest>().client_name(), "Test Client");
        EXPECT_EQ(added[0].As<ZarnProtocolMessage::ClientAddRequest>().client_version(), "1.2");

        client.Disconnect();
        EXPECT_FALSE(client.IsConnected());
        // -1 is the id of a client that is not joined; the id 1 from the server must not survive
        // the leave.
        EXPECT_EQ(client.GetClientId(), -1);
        EXPECT_EQ(client.GetSoundLibrary(), nullptr);
        const auto removed = server.GetRequests("ClientService", "Remove");
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].As<ZarnProtocolMessage::ClientRemoveRequest>().client_id(), 1);
        // A second Disconnect does nothing.
        client.Disconnect();
        // The count is still 1, so the second call sent no further Remove.
        EXPECT_EQ(server.CountRequests("ClientService", "Remove"), 1u);
    }
    // Listeners are called in the order they were added, and both hear "disconnecting" before
    // either hears "disconnected". The synth was already running after the join, yet no "synth"
    // entry is expected for it.
    EXPECT_EQ(calls, (std::vector<std::string>{"first connected", "second connected", "first disconnecting",
                                                "second disconnecting", "first disconnected",
                                                "second disconnected"}));
}

TEST(ClientConnectionTest, DisconnectOnAClientNeverJoinedDoesNothing)
{
    Tessal8::TessaloomClient client;
    client.Disconnect();
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    // The file system object exists without a connection, while the sound library is there only as
    // long as the client is joined.
    EXPECT_NE(client.GetFileSystem(), nullptr);
    EXPECT_EQ(client.GetSoundLibrary(), nullptr);
}

TEST(ClientConnectionTest, TheDestructorOfAJoinedClientSendsRemove)
{
    ScriptedServer server;
    {
        Tessal8::TessaloomClient client;
        ASSERT_EQ(client.Connect("Test", "1", server.Host(), server.Port(), ""), Client::kJoined);
    }
    // Counted after the client's scope has ended. Disconnect was not called, so the one Remove
    // comes from the destructor.
    EXPECT_EQ(server.CountRequests("ClientService", "Remove"), 1u);
}

// Every outcome of the join, and what it leaves stored.
TEST(ClientConnectionTest, ResultsOfTheJoin)
{
    // One row of the table: script prepares the server before the client connects, and the last
    // three fields say what Connect returns and what the client holds afterwards.
    struct Case {
        const char* name;
        std::function<void(ScriptedServer&)> script;
        const char* expectedProduct;
        int result;
        const char* storedProduct;
        const char* rejection;
    };
    // The rows follow the stages of the join: identity, API check, product check, Add. The product
    // name is stored once the API check has passed, so the later failures still show it, and a
    // wrong product leaves the server's name rather than the one asked for.
    const Case cases[] = {
        {"joined", [](ScriptedServer&) {}, "tessaloom", Client::kJoined, "tessaloom", ""},
        {"identity refused",
         [](ScriptedServer& s) { s.SetError("ClientService", "IdentifyServer", -5, "Method IdentifyServer() not implemented."); },
         "", Client::kNoIdentity, "", ""},
        {"identity with a failed result",
         [](ScriptedServer& s) {
             // Starts from a complete good identity and spoils a single field, so that nothing
             // else can be the cause of the refusal.
             auto identity = ScriptedServer::TessaloomIdentity();
             identity.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
             s.SetIdentity(identity);
         },
         "", Client::kNoIdentity, "", ""},
        {"another API version",
         [](ScriptedServer& s) {
             auto identity = ScriptedServer::TessaloomIdentity();
             identity.set_api_version(2);
             s.SetIdentity(identity);
         },
         "", Client::kWrongApi, "", ""},
        {"another API name",
         [](ScriptedServer& s) {
             auto identity = ScriptedServer::TessaloomIdentity();
             // The API version stays as it was, so the name alone is enough for kWrongApi.
             identity.set_api_name("Quorvane Release");
             s.SetIdentity(identity);
         },
         "", Client::kWrongApi, "", ""},
        {"another product", [](ScriptedServer&) {}, "tessaloom XL", Client::kWrongProduct, "tessaloom", ""},
        {"Add refused",
         [](ScriptedServer& s) { s.SetError("ClientService", "Add", -6, "busy"); }, "", Client::kAddFailed,
         "tessaloom", ""},
        {"Add with a failed result",
         [](ScriptedServer& s) {
             ZarnProtocolMessage::ClientAddResponse added;
             added.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
             // The id looks usable, but the failed result decides: the client keeps neither the id
             // 4, ending with -1, nor the reason text.
             added.set_client_id(4);
             added.set_rejection_reason("not kept");
             s.SetResponse("ClientService", "Add", added);
         },
         "", Client::kAddFailed, "tessaloom", ""},
        {"Add with client id 0",
         [](ScriptedServer& s) {
             ZarnProtocolMessage::ClientAddResponse added;
             // The result is left unset here, so the id 0 alone refuses the join. Unlike the row
             // before, this refusal does keep the server's reason.
             added.set_client_id(0);
             added.set_rejection_reason("Another updater is connected");
             s.SetResponse("ClientService", "Add", added);
         },
         "", Client::kAddFailed, "tessaloom", "Another updater is connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh server and client, so no scripted answer or stored name carries
        // over to the next.
        ScriptedServer server;
        c.script(server);
        Tessal8::TessaloomClient client;
        EXPECT_EQ(client.Connect("Test", "1", server.Host(), server.Port(), c.expectedProduct), c.result);
        EXPECT_EQ(client.IsConnected(), c.result == Client::kJoined);
        EXPECT_EQ(client.GetProductName(), c.storedProduct);
        EXPECT_EQ(client.GetRejectionReason(), c.rejection);
        // After any failed join the client looks like one that never joined, apart from the
        // product name and the reason checked above.
        if (c.result != Client::kJoined) {
            EXPECT_EQ(client.GetSoundLibrary(), nullptr);
            EXPECT_NE(client.GetFileSystem(), nullptr);
            EXPECT_EQ(client.GetClientId(), -1);
        }
    }
}

TEST(ClientConnectionTest, AnUnresolvableHostAndAnEmptyOne)
{
    Tessal8::TessaloomClient client;
    // The top-level name "invalid" is reserved and never resolves, so the outcome does not depend
    // on the network the test runs in.
    EXPECT_EQ(client.Connect("Test", "1", "no-such-host.invalid", 50000, ""), Client::kHostNotResolved);
    // An empty host is reported by an exception, not by one of the result codes.
    EXPECT_THROW(client.Connect("Test", "1", "", 50000, ""), std::out_of_range);
}

TEST(ClientConnectionTest, AHostWithoutAServerGivesNoIdentityAfterTheDeadline)
{
    // A pair of ports is taken because the notification endpoint uses the port after the request
    // port; 0 means that none was found.
    const int port = Testing::FreePortPair();
    ASSERT_NE(port, 0);
    Tessal8::TessaloomClient client;
    // A short timeout bounds the wait. The address itself is valid, so the failure comes from the
    // unanswered identity request and not from resolving the host.
    client.SetRequestTimeout(300);
    EXPECT_EQ(client.Connect("Test", "1", "127.0.0.1", static_cast<unsigned>(port), ""), Client::kNoIdentity);
}

TEST(ClientConnectionTest, EndpointsFromHostTexts)
{
    std::vector<std::string> asked;
    // Makes a resolver that notes each host it is asked for and returns a fixed answer. The answer
    // is copied into the inner lambda, which outlives this call, while the log is shared by
    // reference.
    auto resolver = [&asked](std::vector<std::string> answer) {
        return [&asked, answer](const std::string& host) {
            asked.push_back(host);
            return answer;
        };
    };
    ClientEndpoints endpoints;
    // For inproc the port only forms the name, and the notification name is again one higher:
    // 50000 gives 50001.
    ASSERT_TRUE(MakeClientEndpoints("inproc", 50000, resolver({"never"}), endpoints));
    EXPECT_EQ(endpoints.request, "inproc://50000");
    EXPECT_EQ(endpoints.notification, "inproc://50001");
    EXPECT_TRUE(asked.empty()) << "no name is resolved for inproc";

    ASSERT_TRUE(MakeClientEndpoints("synth.local.", 50000, resolver({"10.0.0.7"}), endpoints));
    EXPECT_EQ(asked.back(), "synth.local") << "one trailing dot is dropped";
    EXPECT_EQ(endpoints.request, "tcp://10.0.0.7:50000");
    EXPECT_EQ(endpoints.notification, "tcp://10.0.0.7:50001");

    // An answer with loopback addresses becomes the name localhost instead of one of the
    // addresses.
    ASSERT_TRUE(MakeClientEndpoints("synth.local", 6000, resolver({"::1", "127.0.0.1"}), endpoints));
    EXPECT_EQ(endpoints.request, "tcp://localhost:6000");

    ASSERT_TRUE(MakeClientEndpoints("synth", 6000, resolver({"fe80::1"}), endpoints));
    EXPECT_EQ(endpoints.notification, "tcp://fe80::1:6001") << "IPv6 without brackets";

    // An empty answer is no failure: the call returns true and falls back to the host text.
    ASSERT_TRUE(MakeClientEndpoints("synth", 6000, resolver({}), endpoints));
    EXPECT_EQ(endpoints.request, "tcp://synth:6000") << "nothing usable: the name itself";

    // A resolver that throws is turned into a false return; the exception does not reach the
    // caller.
    const HostResolver failing = [](const std::string&) -> std::vector<std::string> { throw std::runtime_error("no"); };
    EXPECT_FALSE(MakeClientEndpoints("synth", 6000, failing, endpoints));

    // The real resolver on the loopback name.
    ASSERT_TRUE(MakeClientEndpoints("localhost.", 6000, &ResolveHostWithPoco, endpoints));
    // Both forms are accepted because the addresses behind localhost differ between machines.
    EXPECT_TRUE(endpoints.request == "tcp://127.0.0.1:6000" || endpoints.request == "tcp://localhost:6000")
        << endpoints.request;
}

TEST(ClientConnectionTest, JoinsOverInProcessEndpoints)
{
    ScriptedServer server(ScriptedServer::Transport::kInproc);
    Tessal8::TessaloomClient client;
    ASSERT_EQ(client.Connect("Test", "1", "inproc", server.Port(), "tessaloom"), Client::kJoined);
    // The host text "inproc" selects the transport, and the port then names the endpoint.
    EXPECT_EQ(client.GetRequestEndpoint(), "inproc://" + std::to_string(server.Port()));
    EXPECT_TRUE(client.Checkpoint(5000));
    client.Disconnect();
    EXPECT_EQ(server.CountRequests("ClientService", "Remove"), 1u);
}

// The RPC layer closes no connection: successive joins to one endpoint share
// the client's one connection, so that many joins leave no socket behind
// (with a connection per join the process ran out of sockets after a few
// hundred, and the next join waited for ever).
TEST(ClientConnectionTest, ManyJoinsInARowShareOneConnection)
{
    ScriptedServer server(ScriptedServer::Transport::kInproc);
    Tessal8::TessaloomClient client;
    // Well above the few hundred joins that once exhausted the sockets, so a connection per join
    // would show here.
    constexpr int kJoins = 600;
    for (int i = 0; i < kJoins; ++i) {
        ASSERT_EQ(client.Connect("Test", "1", "inproc", server.Port(), "tessaloom"), Client::kJoined) << i;
        client.Disconnect();
        // Clears when i is 99, 199 and so on, so that the server's record of requests does not
        // grow through all 600 joins.
        if (i % 100 == 99)
            server.ClearRequests();
    }
    ASSERT_EQ(client.Connect("Test", "1", "inproc", server.Port(), "tessaloom"), Client::kJoined);
    EXPECT_TRUE(client.Checkpoint(5000));
    // A set keeps each peer once, so its size is the number of different peers among the recorded
    // requests.
    std::set<std::string> peers;
    for (const auto& request : server.GetRequests())
        peers.insert(request.peer);
    EXPECT_EQ(peers.size(), 1u);
    client.Disconnect();
}

// A clock that a test sets.
class FixedClock : public ClientClock {
public:
    // Returns whatever the test last stored; time stands still between two assignments.
    double NowMilliseconds() override { return now; }
    std::int64_t NowUtcSeconds() override { return utc; }
    double now = 0.0;
    std::int64_t utc = 0;
};

TEST(ClientConnectionTest, SetDateTimeSendsUtcFieldsWithMonthsFromZero)
{
    // A zone far from UTC, so that local fields would differ.
    const char* previous = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv returned. The pointer is used later
    // only to tell an unset variable from an empty one.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();

    ScriptedServer server;
    Tessal8::TessaloomClient client;
    // Shared with the client, so assigning utc later changes the time the client reads without
    // setting the clock again.
    auto clock = std::make_shared<FixedClock>();
    clock->utc = 1741129200;  // 2025-03-04 23:00:00 UTC, the 5th of March 08:00 in Tokyo
    client.SetClock(clock);
    ASSERT_EQ(client.Connect("Test", "1", server.Host(), server.Port(), ""), Client::kJoined);
    client.SetDateTime();
    clock->utc = 1741168800;  // 2025-03-05 10:00:00 UTC
    client.SetDateTime();
    const auto sent = server.GetRequests("ClientService", "SetDateTime");
    ASSERT_EQ(sent.size(), 2u);
    const auto first = sent[0].As<ZarnProtocolMessage::SetDateTimeRequest>();
    EXPECT_EQ(first.year(), 2025u);
    // March is sent as 2, while the year is sent in full and the day counts from 1.
    EXPECT_EQ(first.month(), 2u);
    // Local fields would give day 5 and hour 8 here, so day 4 with hour 23 proves that UTC was
    // sent.
    EXPECT_EQ(first.day(), 4u);
    EXPECT_EQ(first.hour(), 23u);
    const auto second = sent[1].As<ZarnProtocolMessage::SetDateTimeRequest>();
    EXPECT_EQ(second.month(), 2u);
    EXPECT_EQ(second.day(), 5u);
    // In Tokyo this moment is 19:00 on the same day, so here the hour is what tells UTC from local
    // time.
    EXPECT_EQ(second.hour(), 10u);
    EXPECT_EQ(second.minute(), 0u);
    EXPECT_EQ(second.second(), 0u);

    // Puts the variable back as it was, removing it if it was not set, since the zone belongs to
    // the whole process and later tests would see it.
    if (previous != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(ClientConnectionTest, QuitAndGlobalSettingsGoOutAndFailuresAreQuiet)
{
    ScriptedServer server;
    Tessal8::TessaloomClient client;
    EXPECT_FALSE(client.WriteGlobalSettings()) << "not connected";
    client.QuitServer();
    ASSERT_EQ(client.Connect("Test", "1", server.Host(), server.Port(), ""), Client::kJoined);
    EXPECT_TRUE(client.WriteGlobalSettings());
    // Set after the first write succeeded, so the same call is seen both succeeding and failing on
    // one connection.
    server.SetError("FileSystemService", "WriteGlobalSettings", -6, "failed");
    EXPECT_FALSE(client.WriteGlobalSettings());
    server.SetError("ClientService", "Quit", -6, "refused");
    client.QuitServer();
    // The refused Quit still reached the server and is counted, and the refusal raised no
    // exception. The earlier call, made before the join, added nothing.
    EXPECT_EQ(server.CountRequests("ClientService", "Quit"), 1u);
}

} // namespace
} // namespace Quorvane
