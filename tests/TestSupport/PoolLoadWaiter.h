#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoadStatusListener.h"

namespace Quorvane::Testing {

// Waits for the end of the pool loads it watches (their hooks run on the
// loader's thread) and remembers the thread that reported last.
class PoolLoadWaiter : public PoolObject::LoadStatusListener {
public:
    void AllLoaded() override { Notify(); }
    void LoadFailed(PoolObject*, int) override { Notify(); }

    void WaitFor(const PoolObject& object)
    {
        // The loader changes the status outside this mutex, so a notice can
        // come between the check and the wait: look again now and then.
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mEnded.wait_for(lock, std::chrono::milliseconds(10),
                                [&object] { return object.GetLoadStatus() > PoolObject::LOADING; })) {
        }
    }

    std::thread::id GetLastThread()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLastThread;
    }

private:
    void Notify()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLastThread = std::this_thread::get_id();
        mEnded.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mEnded;
    std::thread::id mLastThread;
};

} // namespace Quorvane::Testing
