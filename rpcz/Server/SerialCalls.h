#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "rpcz/job_queue.h"

namespace Quorvane {

// Calls that run one at a time. A caller that finds none running runs its
// own, then those that came meanwhile; a caller that finds one running
// leaves its call queued and returns at once. So a thread that would only
// wait for the one before goes on with other work, while the thread that
// runs them answers each in turn. A call should not let an exception escape
// (one that does is reported and the queue goes on).
//
// Each call comes with a key (its client, say). The calls of one key run in
// the order they came; the keys with calls queued take turns, one call each,
// and a key with none queued or running when its call comes goes first: a
// client that makes one call at a time does not wait behind another's many.
//
// Any thread may call Run; the queue is empty whenever no call runs.
class SerialCalls {
public:
    SerialCalls() = default;
    SerialCalls(const SerialCalls&) = delete;
    SerialCalls& operator=(const SerialCalls&) = delete;

    void Run(std::uint64_t key, std::function<void()> call);

    // The calls that wait for the one running.
    std::size_t GetQueuedCount() const;

private:
    struct Queued {
        std::function<void()> call;
        std::uint64_t lane = 0;
    };

    // The key as a lane of the queue: never its default lane, whose jobs
    // are not counted.
    static std::uint64_t LaneOf(std::uint64_t key) { return key == 0 ? 1 : key; }
    static void Call(const std::function<void()>& call);

    mutable std::mutex mMutex;
    rpcz::internal::job_queue<Queued> mQueued;
    bool mRunning = false;
};

} // namespace Quorvane
