#pragma once

// A forwarder between a client and a server on loopback: it listens on a
// port pair of its own (P for requests, P + 1 for notifications) and hands
// every connection on to the target's pair. Cut closes every connection it
// carries at that moment, as a network that fails would, and it goes on
// accepting new ones. Tests only.

#include <atomic>
#include <condition_variable>
#include <mutex>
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

private:
    struct Pair {
        int client;
        int server;
    };

    void Loop();
    bool Accept(int listener, int targetPort);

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
    std::thread mThread;
};

} // namespace Quorvane::Testing
