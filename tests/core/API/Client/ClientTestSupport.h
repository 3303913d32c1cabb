#pragma once

// What the client's tests share: a client joined to a scripted server, a
// listener that waits for the teardown, a recorder of notifications and
// digests of scripted objects.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/Client/TessaloomClient.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "core/API/Client/ScriptedServer/ScriptedServer.h"

namespace Quorvane::Testing {

// Waits for the calls of one join's teardown.
class TeardownWaiter : public Client::ConnectionListener {
public:
    void ClientDisconnecting(Client&) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++disconnecting;
    }
    void ClientDisconnected(Client&) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++disconnected;
            thread = std::this_thread::get_id();
        }
        mCondition.notify_all();
    }
    bool WaitForDisconnected(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, timeout, [this] { return disconnected > 0; });
    }

    int disconnecting = 0;
    int disconnected = 0;
    std::thread::id thread;

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
};

// Records the notifications of one addressee (on the client thread); an
// action may run inside each call.
class MessageRecorder : public ServerMessageListener {
public:
    void HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            messages.push_back(message);
            thread = std::this_thread::get_id();
        }
        if (action)
            action(message);
        mCondition.notify_all();
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return messages.size();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, timeout, [&] { return messages.size() >= count; });
    }

    std::vector<ZarnProtocolMessage::ServerPublishMessage> messages;
    std::thread::id thread;
    std::function<void(const ZarnProtocolMessage::ServerPublishMessage&)> action;

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
};

// A scripted server and a client joined to it, polling every 100 ms.
class JoinedClient {
public:
    explicit JoinedClient(ScriptedServer::Transport transport = ScriptedServer::Transport::kTcp)
        : server(transport)
    {
        client.AddConnectionListener(&teardown);
        client.SetPollInterval(100);
    }
    ~JoinedClient() { client.RemoveConnectionListener(&teardown); }

    // Joins and waits until a checkpoint has passed, so that the server's
    // notifications reach the client from now on (a subscription takes a
    // moment to reach a publisher).
    bool Join()
    {
        if (client.Connect("Client Test", "1", server.Host(), server.Port(), "tessaloom") != Client::kJoined)
            return false;
        for (int attempt = 0; attempt < 20; ++attempt)
            if (client.Checkpoint(500))
                return true;
        return false;
    }

    ScriptedServer server;
    Tessal8::TessaloomClient client;
    TeardownWaiter teardown;
};

// A clock that follows the steady clock until a test freezes it, then moves
// only when the test moves it.
class ManualClock : public ClientClock {
public:
    double NowMilliseconds() override { return mFrozen.load() ? mNow.load() : mSteady.NowMilliseconds(); }
    void Freeze()
    {
        mNow = mSteady.NowMilliseconds();
        mFrozen = true;
    }
    void Advance(double milliseconds) { mNow = mNow.load() + milliseconds; }

private:
    SteadyClientClock mSteady;
    std::atomic<bool> mFrozen{false};
    std::atomic<double> mNow{0.0};
};

// A digest of a scripted object: its id, name, full path and parent ids
// (direct parent first), and its children.
inline ZarnProtocolMessage::GetDigestResponse Digest(std::int64_t id, const std::string& name,
                                                     const std::string& fullPath,
                                                     const std::vector<std::int64_t>& parents = {},
                                                     const std::vector<std::int64_t>& children = {})
{
    ZarnProtocolMessage::GetDigestResponse digest;
    digest.set_result(ZarnProtocolMessage::RESULT_OK);
    digest.set_object_id(id);
    digest.set_name(name);
    digest.set_full_path(fullPath);
    digest.set_enabled(true);
    for (const std::int64_t parent : parents)
        digest.add_parent_id(parent);
    for (const std::int64_t child : children)
        digest.add_child_id(child);
    return digest;
}

// The same with an int value described by descriptor `descriptorId`.
inline ZarnProtocolMessage::GetDigestResponse ValueDigest(std::int64_t id, const std::string& name,
                                                          const std::string& fullPath, std::int64_t descriptorId,
                                                          std::int32_t value, const std::string& text,
                                                          const std::vector<std::int64_t>& parents = {})
{
    ZarnProtocolMessage::GetDigestResponse digest = Digest(id, name, fullPath, parents);
    digest.mutable_value()->set_int_value(value);
    digest.set_value_as_text(text);
    digest.set_value_descriptor_id(descriptorId);
    digest.set_value_editable(true);
    return digest;
}

// A numeric-int descriptor digest from `minimum` to `maximum`.
inline ZarnProtocolMessage::GetParameterDescriptorDigestResponse IntDescriptorDigest(const std::string& name,
                                                                                   std::int32_t minimum,
                                                                                   std::int32_t maximum)
{
    ZarnProtocolMessage::GetParameterDescriptorDigestResponse digest;
    digest.set_result(ZarnProtocolMessage::RESULT_OK);
    auto* descriptor = digest.mutable_value_descriptor();
    descriptor->set_name(name);
    descriptor->set_type(ZarnProtocolMessage::ParameterDescriptor::NUMERIC_INT);
    descriptor->mutable_min_value()->set_int_value(minimum);
    descriptor->mutable_max_value()->set_int_value(maximum);
    return digest;
}

// Scripts the object service of a server with a table of digests: GetDigest
// by id or path, GetMultipleDigests, and the descriptor service with a
// table of descriptor digests.
class ObjectTable {
public:
    explicit ObjectTable(ScriptedServer& server);

    void Add(const ZarnProtocolMessage::GetDigestResponse& digest);
    void AddDescriptor(std::int64_t id, const ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest);
    void Remove(std::int64_t id);

private:
    std::shared_ptr<std::mutex> mMutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<ZarnProtocolMessage::GetDigestResponse>> mDigests =
        std::make_shared<std::vector<ZarnProtocolMessage::GetDigestResponse>>();
    std::shared_ptr<std::vector<std::pair<std::int64_t, ZarnProtocolMessage::GetParameterDescriptorDigestResponse>>>
        mDescriptors = std::make_shared<
            std::vector<std::pair<std::int64_t, ZarnProtocolMessage::GetParameterDescriptorDigestResponse>>>();
};

} // namespace Quorvane::Testing
