/*
 * A one-way event: signal sets a flag that nothing here clears, so a wait begun after the signal
 * returns at once.
 */
#include "rpcz/sync_event.h"

#include <chrono>

namespace rpcz {

void sync_event::signal() {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = true;
    // Notified under the lock, so that no waiter can return, and perhaps free the event, before
    // notify_all is done.
    condition_.notify_all();
}

void sync_event::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return ready_; });
}

bool sync_event::wait_for(long timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return condition_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return ready_; });
}

bool sync_event::is_set() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
}

}  // namespace rpcz
