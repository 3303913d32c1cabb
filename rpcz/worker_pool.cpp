/*
 * Picks a worker for a job from a stack of idle ones, or in turn from the full list when the stack
 * is empty.
 */
#include "rpcz/worker_pool.h"

#include <algorithm>

namespace rpcz {
namespace internal {

void worker_pool::add_ready(const std::string& identity) {
    workers_.push_back(identity);
    mark_idle(identity);
}

const std::string& worker_pool::choose() {
    if (!idle_.empty()) {
        // Moved into a member because pop_back destroys the stack entry; the returned reference
        // keeps this identity until the next idle pick overwrites it.
        chosen_ = std::move(idle_.back());
        idle_.pop_back();
        return chosen_;
    }
    if (round_robin_index_ >= workers_.size()) round_robin_index_ = 0;
    const std::string& worker = workers_[round_robin_index_];
    // With 3 workers the index runs 0, 1, 2, 0.
    round_robin_index_ = round_robin_index_ + 1 == workers_.size() ? 0 : round_robin_index_ + 1;
    return worker;
}

void worker_pool::mark_idle(const std::string& identity) {
    if (std::find(workers_.begin(), workers_.end(), identity) == workers_.end()) return;
    idle_.erase(std::remove(idle_.begin(), idle_.end(), identity), idle_.end());
    idle_.push_back(identity);
}

bool worker_pool::remove(const std::string& identity) {
    workers_.erase(std::remove(workers_.begin(), workers_.end(), identity), workers_.end());
    idle_.erase(std::remove(idle_.begin(), idle_.end(), identity), idle_.end());
    round_robin_index_ = 0;
    return workers_.empty();
}

}  // namespace internal
}  // namespace rpcz
