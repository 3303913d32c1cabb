#pragma once

// A forwarder between a client and a server on loopback: it listens on a
// port pair of its own (P for requests, P + 1 for notifications) and hands
// every connection on to the target's pair. Cut closes every connection it
// carries at that moment, as a network that fails would, and it goes on
// accepting new ones. It can also hold back what the server sends on a
// connection from the moment the client sent given bytes there (a request
// in flight whose answer never arrives). Tests only.
//
// While the target does not listen on a port (it is stopped or restarting)
// the forwarder's port refuses connections, as the target's host does,
// rather than accepting them and closing them at once: ZeroMQ reports such
// a connection as one made and dropped, which a client takes for a lost
// join. A port stops listening when the target refused the connection
// handed to it or closed one it carried, and listens again as soon as the
// target does.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane::Testing {

class ConnectionForwarder {
public:
    // Forwards the pair of `targetPort` on 127.0.0.1.
    explicit ConnectionForwarder(int targetPort);
    ~ConnectionForwarder();
    ConnectionForwarder(const ConnectionForwarder&) = delete;
    ConnectionForwarder& operator=(const ConnectionForwarder&) = delete;

    // The forwarder's own request port (0 when it could not listen).
    int Port() const { return mPort; }
    // Closes every connection carried now; new ones are accepted.
    void Cut();
    // The connections carried now and in all.
    int GetOpenConnectionCount() const;
    int GetAcceptedCount() const { return mAccepted.load(); }

    // From the next time a client sends `bytes` (as one run of bytes on one
    // connection), nothing more that the server sends on that connection
    // reaches the client; the bytes themselves go on to the server. Cut
    // ends the hold.
    void HoldRepliesOnceClientSends(const std::string& bytes);
    // Whether a connection's replies are held back now.
    bool AreRepliesHeld() const { return mHeld.load(); }

private:
    struct Pair {
        int client;
        int server;
        // 0: the request port, 1: the notification port.
        int slot = 0;
        // The client's last bytes, so that the awaited bytes are found
        // across two reads.
        std::string tail;
        bool held = false;
    };

    void Loop();
    void Accept(int slot);
    // The forwarder's port of `slot` stops listening until the target's
    // listens again (the loop's own).
    void StopListening(int slot);
    // Listens again on each port whose target port takes connections again.
    void ListenWhereTheTargetListens();

    const int mTargetPort;
    int mPort = 0;
    int mListeners[2] = {-1, -1};
    int mWake[2] = {-1, -1};
    mutable std::mutex mMutex;
    std::condition_variable mCutDone;
    std::vector<Pair> mPairs;
    std::atomic<bool> mCutRequested{false};
    std::atomic<bool> mStopping{false};
    std::atomic<int> mAccepted{0};
    // The loop's own.
    std::string mAwaited;
    std::atomic<bool> mHeld{false};
    std::thread mThread;
};

} // namespace Quorvane::Testing
