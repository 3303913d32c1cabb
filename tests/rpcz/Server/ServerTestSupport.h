#pragma once

// A server on a free port pair of its own, a subscriber on its notification
// endpoint and reply channels that tell their connection, for the server's
// and the publishers' tests.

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
#include "rpcz/Server/Server.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/reply.h"
#include "rpcz/server_channel.h"

#include <google/protobuf/message.h>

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

// What a service method answered.
struct Answer {
    int sends = 0;
    int applicationError = 0;
    std::string payload;
};

// A reply channel for one connection (its peer key) that records the answer.
class PeerChannel final : public rpcz::server_channel {
public:
    PeerChannel(std::shared_ptr<Answer> answer, std::string peer) : mAnswer(std::move(answer)), mPeer(std::move(peer))
    {
    }
    void send(const google::protobuf::Message& response) override
    {
        ++mAnswer->sends;
        mAnswer->payload = response.SerializeAsString();
    }
    void send_error(int applicationError, const std::string&) override
    {
        ++mAnswer->sends;
        mAnswer->applicationError = applicationError;
    }
    void send_raw(const char* data, std::size_t size) override
    {
        ++mAnswer->sends;
        mAnswer->payload.assign(data, size);
    }
    std::string peer_key() const override { return mPeer; }

private:
    std::shared_ptr<Answer> mAnswer;
    const std::string mPeer;
};

// Calls `method` as if the request came over connection `peer`; the one
// response it sent.
template <class Response, class Service, class Request>
Response CallFrom(const std::string& peer, Service& service,
                  void (Service::*method)(const Request&, rpcz::reply<Response>), const Request& request)
{
    auto answer = std::make_shared<Answer>();
    (service.*method)(request, rpcz::reply<Response>(new PeerChannel(answer, peer)));
    EXPECT_EQ(answer->sends, 1) << "a request is answered exactly once";
    Response response;
    EXPECT_TRUE(response.ParseFromString(answer->payload));
    return response;
}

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
