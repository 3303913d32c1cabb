#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rpcz {
namespace internal {

// The broker's choice of worker for each job. The worker that reported idle
// last gets the job; when none is idle, jobs go round robin over the workers
// in the order they reported ready, and wait on that worker's socket until
// it is free.
//
// A worker is on the idle stack at most once: a worker that reports idle
// again (it was given a job round robin while busy) moves to the top
// instead of being pushed twice, so the stack never offers a busy worker
// once per job it had queued.
//
// Belongs to the broker thread.
class worker_pool {
public:
    // A worker that reported ready: last in the list and on top of the stack.
    void add_ready(const std::string& identity);
    // The identity to send the next job to. The pool must not be empty.
    const std::string& choose();
    void mark_idle(const std::string& identity);
    // Removes the worker from the list and the stack and starts round robin
    // again at the first worker. True when no worker is left.
    bool remove(const std::string& identity);

    bool empty() const { return workers_.empty(); }
    std::size_t size() const { return workers_.size(); }
    const std::vector<std::string>& workers() const { return workers_; }
    const std::vector<std::string>& idle_stack() const { return idle_; }
    std::size_t round_robin_index() const { return round_robin_index_; }

private:
    std::vector<std::string> workers_;
    std::vector<std::string> idle_;  // top at the end
    std::string chosen_;
    std::size_t round_robin_index_ = 0;
};

}  // namespace internal
}  // namespace rpcz
