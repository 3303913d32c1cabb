#pragma once

// What the client's tests share: a client joined to a scripted server, a
// listener that waits for the teardown, a recorder of notifications and
// the scripted object table.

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
#include "core/API/Client/ScriptedServer/ObjectTable.h"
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
        // Told under the lock: the waiter may destroy this as soon as it has
        // the lock again.
        std::lock_guard<std::mutex> lock(mMutex);
        ++disconnected;
        thread = std::this_thread::get_id();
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
        std::lock_guard<std::mutex> lock(mMutex);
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

} // namespace Quorvane::Testing
