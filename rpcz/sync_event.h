#pragma once

#include <condition_variable>
#include <mutex>

namespace rpcz {

// A one-shot event: once signalled it stays set, and every wait, earlier or
// later, returns. Any thread may signal or wait.
class sync_event {
public:
    sync_event() = default;
    sync_event(const sync_event&) = delete;
    sync_event& operator=(const sync_event&) = delete;

    void signal();
    // Blocks until the event is signalled; returns at once when it already is.
    void wait();
    // Like wait, for at most `timeout_ms`; true when the event is set.
    bool wait_for(long timeout_ms);
    bool is_set() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool ready_ = false;
};

}  // namespace rpcz
