#pragma once

#include <mutex>

#include "System/CpuRelax.h"

namespace rpcz {

// Takes `mutex`, trying it `tries` times with a processor pause between
// (about 0.1 ms in all with the default) before the thread sleeps on it.
// For mutexes held a few microseconds at a time by threads that stay busy:
// a thread that sleeps on one waits afterwards for the scheduler to wake
// it, which takes tens of microseconds on a loaded machine. Let go with
// unlock, or adopt it into a lock_guard.
inline void lock_spinning(std::mutex& mutex, int tries = 4000) {
    for (int i = 0; i < tries; ++i) {
        if (mutex.try_lock()) return;
        Quorvane::CpuRelax();
    }
    mutex.lock();
}

}  // namespace rpcz
