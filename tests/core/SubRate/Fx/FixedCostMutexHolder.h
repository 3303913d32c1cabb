#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "Engine/Context/FixedCostMutex.h"

namespace Quorvane::Testing {

// Holds FixedCostMutex on a thread of its own, as a control thread editing
// costs would, from construction until Release.
class MutexHolder {
public:
    MutexHolder()
        : mThread([this] {
              std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
              mHolding = true;
              while (!mRelease)
                  std::this_thread::yield();
          })
    {
        while (!mHolding)
            std::this_thread::yield();
    }
    ~MutexHolder() { Release(); }
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

    void Release()
    {
        mRelease = true;
        if (mThread.joinable())
            mThread.join();
    }

private:
    std::atomic<bool> mHolding{false};
    std::atomic<bool> mRelease{false};
    std::thread mThread;
};

} // namespace Quorvane::Testing
