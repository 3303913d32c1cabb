#include "rpcz/Server/SerialCalls.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace Quorvane {

void SerialCalls::Run(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mRunning) {
            mQueued.push_back(std::move(call));
            return;
        }
        mRunning = true;
    }
    for (;;) {
        try {
            call();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: a serial call failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "ERROR: a serial call failed\n");
        }
        std::lock_guard<std::mutex> lock(mMutex);
        if (mQueued.empty()) {
            mRunning = false;
            return;
        }
        call = std::move(mQueued.front());
        mQueued.pop_front();
    }
}

std::size_t SerialCalls::GetQueuedCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mQueued.size();
}

} // namespace Quorvane
