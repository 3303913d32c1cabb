#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

// A reusable meeting point for a fixed number of threads: each of `count`
// threads calls Wait, and all of them return once the last has arrived; the
// barrier is then ready for the next round.
//
// Waiting spins briefly and then sleeps on the atomic (a futex); it takes no
// lock and allocates nothing, so the audio threads may use it each block.
class ThreadBarrier {
public:
    explicit ThreadBarrier(int count);

    ThreadBarrier(const ThreadBarrier&) = delete;
    ThreadBarrier& operator=(const ThreadBarrier&) = delete;

    void Wait();
    int GetCount() const { return mCount; }

private:
    const int mCount;
    std::atomic<int> mArrived{0};
    std::atomic<std::uint32_t> mGeneration{0};
};

} // namespace Quorvane
