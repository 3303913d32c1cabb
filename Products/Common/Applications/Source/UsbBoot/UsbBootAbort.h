#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Quorvane::Common {

// The abort flag of a USB boot run, shared by the page (which sets it) and
// the worker (which reads it), with pauses that end as soon as it is set.
class UsbBootAbort {
public:
    void Set();
    void Clear();
    bool IsSet() const { return mSet.load(std::memory_order_acquire); }

    // Waits `milliseconds` (nothing for 0 or less), or less when the flag is
    // set meanwhile. Returns the flag.
    bool Wait(int milliseconds);

private:
    std::atomic<bool> mSet{false};
    std::mutex mMutex;
    std::condition_variable mChanged;
};

} // namespace Quorvane::Common
