#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace Quorvane {

// Calls that run one at a time, in the order they came. A caller that finds
// none running runs its own, then those that came meanwhile; a caller that
// finds one running leaves its call queued and returns at once. So a thread
// that would only wait for the one before goes on with other work, while the
// thread that runs them answers each in turn. A call should not let an
// exception escape (one that does is reported and the queue goes on).
//
// Any thread may call Run; the queue is empty whenever no call runs.
class SerialCalls {
public:
    SerialCalls() = default;
    SerialCalls(const SerialCalls&) = delete;
    SerialCalls& operator=(const SerialCalls&) = delete;

    void Run(std::function<void()> call);

    // The calls that wait for the one running.
    std::size_t GetQueuedCount() const;

private:
    mutable std::mutex mMutex;
    std::deque<std::function<void()>> mQueued;
    bool mRunning = false;
};

} // namespace Quorvane
