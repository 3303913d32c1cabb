#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace rpcz {
namespace internal {

// The jobs that a connection manager's workers take, first in, first out:
// whichever worker is free takes the next job, so a job never waits behind
// a busy worker while another is idle, and with one worker jobs run in the
// order they were pushed. Pushing wakes a waiting worker (a system call
// only when one waits); a worker that finishes a job takes the next one
// without sleeping while jobs are queued. Any thread may push; the workers
// pop.
template <typename Job>
class job_queue {
public:
    void push(Job&& job) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
            wake = waiting_ > 0;
        }
        if (wake) ready_.notify_one();
    }

    // The next job, once there is one.
    Job pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (jobs_.empty()) {
            ++waiting_;
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            --waiting_;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    int waiting_ = 0;
};

}  // namespace internal
}  // namespace rpcz
