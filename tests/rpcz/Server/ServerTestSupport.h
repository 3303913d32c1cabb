#pragma once

// A server on a free port pair of its own and a subscriber on its
// notification endpoint, for the server's and the publishers' tests; the
// reply channels that record an answer come with ReplyCapture.h.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "API/Message/ServerMessages.pb.h"
#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"
#include "rpcz/Server/ReplyCapture.h"
#include "rpcz/Server/Server.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/reply.h"
#include "rpcz/server_channel.h"

#include <google/protobuf/message.h>
#include "rpcz/zmq_utils.h"

namespace Quorvane::Testing::ServerTesting {

namespace Msg = ZarnProtocolMessage;

// Whether nothing listens on TCP `port` of any address.
inline bool IsPortFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

// A port P with P and P + 1 free, from the system's ephemeral range.
inline int FreePortPair()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        if (port > 0 && port < 65534 && IsPortFree(port) && IsPortFree(port + 1))
            return port;
    }
    ADD_FAILURE() << "no free port pair";
    return 0;
}

// A SUB socket on the server's in-process notification endpoint.
class Subscriber {
public:
    explicit Subscriber(int port) : mSocket(*API::ZmqContext::GetInstance(), ZMQ_SUB)
    {
        mSocket.set(zmq::sockopt::linger, 0);
        mSocket.set(zmq::sockopt::subscribe, "");
        mSocket.connect("inproc://" + std::to_string(port + 1));
    }

    // The next notification within `timeout`; none when nothing came.
    std::optional<Msg::ServerPublishMessage> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        mSocket.set(zmq::sockopt::rcvtimeo, static_cast<int>(timeout.count()));
        zmq::message_t frame;
        if (!mSocket.recv(frame))
            return std::nullopt;
        if (frame.size() != 0) {
            rpcz::handoff_acquire(frame.data());
            rpcz::handoff_acquire_frame(frame.data(), frame.size());
        }
        Msg::ServerPublishMessage message;
        EXPECT_TRUE(message.ParseFromArray(frame.data(), static_cast<int>(frame.size())));
        return message;
    }

    // Waits for a heartbeat, so that the subscription is known to have
    // reached the server; later notifications all arrive.
    bool WaitUntilSubscribed()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            std::optional<Msg::ServerPublishMessage> message = Receive(std::chrono::milliseconds(1500));
            if (message && message->has_server_ping())
                return true;
        }
        return false;
    }

    // Every notification until none comes for `quiet`, heartbeats left out.
    std::vector<Msg::ServerPublishMessage> Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                                                bool keepPings = false)
    {
        std::vector<Msg::ServerPublishMessage> messages;
        while (std::optional<Msg::ServerPublishMessage> message = Receive(quiet)) {
            if (keepPings || !message->has_server_ping())
                messages.push_back(*message);
        }
        return messages;
    }

private:
    zmq::socket_t mSocket;
};

// An engine context with the calling thread's installation, a root, and a
// server over it (not started).
class ServerFixture : public ::testing::Test {
protected:
    ~ServerFixture() override
    {
        mServer.reset();
    }

    // Starts on a fresh port pair and subscribes; false on failure.
    bool StartAndSubscribe()
    {
        mPort = FreePortPair();
        if (!mServer->Start(mPort, "Test", false))
            return false;
        mSubscriber = std::make_unique<Subscriber>(mPort);
        return mSubscriber->WaitUntilSubscribed();
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ServerObject mRoot{""};
    std::unique_ptr<Server> mServer = std::make_unique<Server>(mRoot, "_test._tcp");
    int mPort = 0;
    std::unique_ptr<Subscriber> mSubscriber;
};

} // namespace Quorvane::Testing::ServerTesting
