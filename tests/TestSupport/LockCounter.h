#pragma once

// Counts the mutex and read-write-lock operations of the threads that the
// allocation counter marks (AllocationCounter::MarkCurrentThread), while
// counting on marked threads is switched on
// (AllocationCounter::SetCountingMarkedThreads). A test program that links
// the allocation-counter library gets these versions of pthread_mutex_lock,
// pthread_mutex_trylock and the read-write-lock functions; they count and
// then call the C library's own. std::mutex, std::shared_mutex and
// std::condition_variable's waits all go through them.
//
// Built with ThreadSanitizer nothing is counted (its runtime keeps these
// functions to itself); LockCounter::IsCounting says which.
//
// Blocking locks are what an audio thread must never take: one may wait for
// a control thread. A try-lock never waits, so it is counted apart, and so is
// not at all a recursive mutex taken again by the thread that holds it.

#include <cstdint>

namespace Quorvane::Testing {

class LockCounter {
public:
    // pthread_mutex_lock, pthread_rwlock_rdlock and pthread_rwlock_wrlock
    // on marked threads.
    static std::uint64_t GetMarkedThreadsBlockingLocks();
    // pthread_mutex_trylock, pthread_rwlock_tryrdlock and
    // pthread_rwlock_trywrlock on marked threads.
    static std::uint64_t GetMarkedThreadsTryLocks();
    static void Reset();
    // False in a ThreadSanitizer build, where locks are not counted.
    static constexpr bool IsCounting()
    {
#if defined(__SANITIZE_THREAD__)
        return false;
#else
        return true;
#endif
    }
};

} // namespace Quorvane::Testing
