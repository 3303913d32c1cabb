// The tests' forwarder stands for a network: while the server behind it does
// not listen, a connection to it is refused, as one to the server's host is
// (not made and then dropped, which a ZeroMQ client counts as a lost join),
// and once the server listens again it is forwarded again.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/API/Client/ScriptedServer/ConnectionForwarder.h"
#include "core/API/Client/ScriptedServer/ScriptedServer.h"

namespace Quorvane {
namespace {

using Testing::ConnectionForwarder;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

int ListenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = Loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connection to `port`: its descriptor, or -1 with `error` set.
int ConnectTo(int port, int& error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

// Whether `fd` has something to read within `timeout`.
bool Readable(int fd, std::chrono::milliseconds timeout)
{
    pollfd item{fd, POLLIN, 0};
    return ::poll(&item, 1, static_cast<int>(timeout.count())) == 1;
}

bool Eventually(const std::function<bool()>& holds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::usleep(1000);
    }
    return true;
}

// A byte sent through the forwarder arrives at the target's accepted end.
bool Forwards(int forwarderPort, int targetListener)
{
    int error = 0;
    const int client = ConnectTo(forwarderPort, error);
    if (client < 0)
        return false;
    bool arrived = false;
    if (Readable(targetListener, std::chrono::seconds(10))) {
        const int accepted = ::accept4(targetListener, nullptr, nullptr, SOCK_CLOEXEC);
        const char byte = 'x';
        char got = 0;
        arrived = ::write(client, &byte, 1) == 1 && Readable(accepted, std::chrono::seconds(10)) &&
                  ::read(accepted, &got, 1) == 1 && got == 'x';
        ::close(accepted);
    }
    ::close(client);
    return arrived;
}

TEST(ConnectionForwarderTest, RefusesConnectionsWhileTheTargetDoesNotListenAndForwardsOnceItDoes)
{
    const int target = Testing::FreePortPair();
    ASSERT_NE(target, 0);
    int listener = ListenOn(target);
    const int notificationListener = ListenOn(target + 1);
    ASSERT_GE(listener, 0);
    ASSERT_GE(notificationListener, 0);
    ConnectionForwarder forwarder(target);
    ASSERT_NE(forwarder.Port(), 0);
    ASSERT_TRUE(Forwards(forwarder.Port(), listener));

    // A connection carried when the target stops: the target's end closes
    // it, and the forwarder's port then refuses, as the stopped target's
    // does, and accepts none.
    int error = 0;
    const int carried = ConnectTo(forwarder.Port(), error);
    ASSERT_GE(carried, 0);
    ASSERT_TRUE(Readable(listener, std::chrono::seconds(10)));
    const int targetEnd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    ::close(targetEnd);
    ASSERT_TRUE(Readable(carried, std::chrono::seconds(10)));
    ::close(carried);
    const int accepted = forwarder.GetAcceptedCount();
    ASSERT_TRUE(Eventually([&] {
        const int fd = ConnectTo(forwarder.Port(), error);
        if (fd >= 0)
            ::close(fd);
        return fd < 0;
    }));
    EXPECT_EQ(error, ECONNREFUSED);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ConnectTo(forwarder.Port(), error), -1) << i;
        EXPECT_EQ(error, ECONNREFUSED) << i;
    }
    EXPECT_EQ(forwarder.GetAcceptedCount(), accepted);
    // The notification port listens on: its target does.
    EXPECT_TRUE(Forwards(forwarder.Port() + 1, notificationListener));

    // The target listens again on the same port: connections are forwarded
    // again.
    listener = ListenOn(target);
    ASSERT_GE(listener, 0);
    EXPECT_TRUE(Eventually([&] { return Forwards(forwarder.Port(), listener); }));
    ::close(listener);
    ::close(notificationListener);
}

} // namespace
} // namespace Quorvane
