#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace rpcz {
namespace internal {

// The jobs that a connection manager's workers take. Each job is pushed on a
// lane (a client's connection, say); the jobs of one lane are taken first in,
// first out, and the lanes that hold jobs take turns, one job each, so that a
// lane with many jobs queued does not hold up another's next one. A lane
// whose jobs had all been answered when its job came (a client that waits
// for each answer) takes its turn before the lanes that were queued already;
// after that turn it queues with them. With one lane (the default, whose
// jobs are never counted as unanswered) this is one first-in, first-out
// queue.
//
// Whichever worker is free takes the next job, so a job never waits behind a
// busy worker while another is idle, and with one worker jobs run in the
// order described above. A final job (a worker's quit) is taken only once no
// lane holds a job. Pushing wakes a waiting worker (a system call only when
// one waits); a worker that finishes a job takes the next one without
// sleeping while jobs are queued. Any thread may push; the workers pop (or
// try_pop, which does not wait).
template <typename Job>
class job_queue {
public:
    void push(Job&& job, std::uint64_t lane = 0) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (lanes_.size() >= kMaxLanes) forget_idle_lanes();
            auto [found, added] = lanes_.try_emplace(lane);
            lane_jobs& jobs = found->second;
            if (added) jobs.key = lane;
            if (jobs.jobs.empty()) (jobs.unanswered == 0 ? fresh_ : turns_).push_back(&jobs);
            if (lane != 0) ++jobs.unanswered;
            jobs.jobs.push_back(std::move(job));
            ++size_;
            wake = waiting_ > 0;
        }
        if (wake) ready_.notify_one();
    }

    // One of the lane's jobs has been answered (any thread). A lane whose
    // jobs are not all answered yet (a client with requests under way) is
    // not fresh when its next job comes.
    void answered(std::uint64_t lane) {
        if (lane == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = lanes_.find(lane);
        if (found == lanes_.end() || found->second.unanswered == 0) return;
        if (--found->second.unanswered == 0 && found->second.jobs.empty()) lanes_.erase(found);
    }

    // Taken after every job of every lane, including those pushed later.
    void push_final(Job&& job) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finals_.push_back(std::move(job));
            ++size_;
            wake = waiting_ > 0;
        }
        if (wake) ready_.notify_one();
    }

    // The next job, once there is one.
    Job pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (size_ == 0) {
            ++waiting_;
            ready_.wait(lock, [this] { return size_ > 0; });
            --waiting_;
        }
        return take_locked();
    }

    // The next job if there is one, without waiting.
    std::optional<Job> try_pop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (size_ == 0) return std::nullopt;
        return take_locked();
    }

    // The lanes kept: those with jobs queued or not all answered.
    std::size_t lane_count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lanes_.size() - (lanes_.count(0) != 0 && lanes_.at(0).jobs.empty() ? 1 : 0);
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return size_;
    }

private:
    // With the mutex held and a job queued: takes the next.
    Job take_locked() {
        --size_;
        std::deque<lane_jobs*>& next = fresh_.empty() ? turns_ : fresh_;
        if (next.empty()) {
            Job job = std::move(finals_.front());
            finals_.pop_front();
            return job;
        }
        lane_jobs* jobs = next.front();
        next.pop_front();
        Job job = std::move(jobs->jobs.front());
        jobs->jobs.pop_front();
        if (!jobs->jobs.empty())
            turns_.push_back(jobs);
        else if (jobs->key != 0 && jobs->unanswered == 0)
            lanes_.erase(jobs->key);  // the default lane stays: most jobs take it
        return job;
    }

    struct lane_jobs {
        std::uint64_t key = 0;
        std::deque<Job> jobs;
        // Jobs pushed and not answered yet (never for the default lane).
        std::size_t unanswered = 0;
    };

    // Lanes kept at the most; beyond, those without jobs are forgotten
    // (their unanswered count with them: a job never answered does not keep
    // its lane for ever).
    static constexpr std::size_t kMaxLanes = 4096;

    void forget_idle_lanes() {
        for (auto it = lanes_.begin(); it != lanes_.end();) {
            if (it->second.jobs.empty() && it->first != 0)
                it = lanes_.erase(it);
            else
                ++it;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    // The lanes that hold jobs; a node's address stays while it is held.
    std::unordered_map<std::uint64_t, lane_jobs> lanes_;
    // The lanes whose jobs had all been answered when their first queued one
    // came, in that order: each takes its next turn before any other lane's.
    std::deque<lane_jobs*> fresh_;
    // The other lanes that hold jobs, in the order of their next turn.
    std::deque<lane_jobs*> turns_;
    std::deque<Job> finals_;
    std::size_t size_ = 0;
    int waiting_ = 0;
};

}  // namespace internal
}  // namespace rpcz
