#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

// How long a thread waiting on an AudioThreadSignal spins before it sleeps in
// the kernel. Spinning hands a period over in well under a microsecond when
// every audio thread has a core of its own. When the audio threads outnumber
// the cores a spinning waiter would only keep the thread it waits for off
// the core, so there the wait spins only briefly and then yields its core
// for a while before it sleeps.
struct AudioSpinPolicy {
    // Busy-waiting with the processor's pause hint.
    std::int64_t spinNanoseconds = 0;
    // Then waiting while handing the core to other runnable threads
    // (sched_yield): when the audio threads outnumber the cores, the thread
    // being waited for gets the core at once, without the wake-up latency of
    // a futex sleep.
    std::int64_t yieldNanoseconds = 0;

    // A policy for `threads` audio threads on the cores this process may use
    // (no spinning nor yielding while real-time scheduling is off, see
    // RealtimeScheduling).
    static AudioSpinPolicy ForThreadCount(int threads);
    // Cores the calling process may run on (its affinity mask), at least 1.
    static int GetUsableCoreCount();
};

// A 32-bit counter that the audio threads hand periods over with: one side
// advances it, the other waits until it reaches a value.
//
// Waiting spins for the policy's time and then sleeps on the counter with a
// futex. Advancing wakes sleepers with a futex call only when somebody sleeps,
// so a hand-over between spinning threads makes no system call. Neither side
// allocates or takes a lock.
//
// Values wrap; "reached" is decided by signed difference, so a target up to
// 2^31 - 1 ahead of the value counts as not reached yet.
class AudioThreadSignal {
public:
    AudioThreadSignal() = default;
    AudioThreadSignal(const AudioThreadSignal&) = delete;
    AudioThreadSignal& operator=(const AudioThreadSignal&) = delete;

    std::uint32_t Load() const { return mValue.load(std::memory_order_acquire); }

    // Adds `amount` and wakes every sleeper. Returns the new value.
    std::uint32_t Add(std::uint32_t amount = 1);
    // Sets the value and wakes every sleeper.
    void Store(std::uint32_t value);

    // Returns once the value has reached `target` (signed difference >= 0).
    void WaitUntilReached(std::uint32_t target, const AudioSpinPolicy& policy) const;
    // Returns once the value differs from `seen`; returns the new value.
    std::uint32_t WaitUntilChanged(std::uint32_t seen, const AudioSpinPolicy& policy) const;

    static bool HasReached(std::uint32_t value, std::uint32_t target)
    {
        return static_cast<std::int32_t>(value - target) >= 0;
    }

    // Futex sleeps and wake calls since construction (for tests and reports).
    std::uint64_t GetSleepCount() const { return mSleeps.load(std::memory_order_relaxed); }

private:
    void WakeSleepers();
    template <class Done>
    void Wait(Done done, const AudioSpinPolicy& policy) const;

    alignas(64) std::atomic<std::uint32_t> mValue{0};
    mutable std::atomic<std::uint32_t> mSleepers{0};
    mutable std::atomic<std::uint64_t> mSleeps{0};
};

} // namespace Quorvane
