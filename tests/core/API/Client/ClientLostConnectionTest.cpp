// A connection that the network cuts: the client counts the server as lost
// as soon as its request connection closes (well before the pings would
// tell), tears the join down on its own thread, and a later join through the
// same path is admitted.

#include <gtest/gtest.h>

#include <chrono>

#include "ClientTestSupport.h"
#include "core/API/Client/ScriptedServer/ConnectionForwarder.h"

namespace Quorvane {
namespace {

using Testing::ConnectionForwarder;
using Testing::ScriptedServer;
using Testing::TeardownWaiter;

TEST(ClientLostConnectionTest, ACutIsLostAtOnceAndTheNextJoinIsAdmitted)
{
    ScriptedServer server(ScriptedServer::Transport::kTcp);
    ConnectionForwarder forwarder(server.Port());
    ASSERT_NE(forwarder.Port(), 0);
    Tessal8::TessaloomClient client;
    TeardownWaiter teardown;
    client.AddConnectionListener(&teardown);
    client.SetPollInterval(100);
    ASSERT_EQ(client.Connect("Client Test", "1", "127.0.0.1", forwarder.Port(), "tessaloom"), Client::kJoined);
    ASSERT_TRUE(client.IsConnected());
    const std::size_t joins = server.CountRequests("ClientService", "Add");

    const auto cut = std::chrono::steady_clock::now();
    forwarder.Cut();
    ASSERT_TRUE(teardown.WaitForDisconnected(std::chrono::seconds(15)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
    EXPECT_LT(seconds, Client::kMaxPingAgeSeconds) << "told by the connection, not by the missing pings";
    EXPECT_FALSE(client.IsConnected());
    EXPECT_NE(teardown.thread, std::this_thread::get_id()) << "torn down by the client thread";
    EXPECT_EQ(teardown.disconnecting, 1);

    // The server never heard a leave; the next join goes through the
    // forwarder again and is admitted.
    ASSERT_EQ(client.Connect("Client Test", "1", "127.0.0.1", forwarder.Port(), "tessaloom"), Client::kJoined);
    EXPECT_EQ(server.CountRequests("ClientService", "Add"), joins + 1);
    EXPECT_EQ(server.CountRequests("ClientService", "Remove"), 0u);
    EXPECT_GE(forwarder.GetAcceptedCount(), 4) << "two connections per join";
    client.Disconnect();
    EXPECT_EQ(teardown.disconnected, 2);
    client.RemoveConnectionListener(&teardown);
}

} // namespace
} // namespace Quorvane
