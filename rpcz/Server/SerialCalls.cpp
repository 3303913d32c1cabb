/*
 * Runs queued calls one at a time on whichever caller's thread finds the queue idle. Run queues
 * the call under the mutex, and the first caller then drains the queue with the mutex released
 * during each call, so a call may itself use Run.
 */
#include "rpcz/Server/SerialCalls.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace Quorvane {

void SerialCalls::Call(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: a serial call failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ERROR: a serial call failed\n");
    }
}

void SerialCalls::Run(std::uint64_t key, std::function<void()> call)
{
    const std::uint64_t lane = LaneOf(key);
    {
        // Queued also when it runs at once: its key counts it as under way
        // until it has run.
        std::lock_guard<std::mutex> lock(mMutex);
        mQueued.push(Queued{std::move(call), lane}, lane);
        if (mRunning)
            return;
        mRunning = true;
    }
    for (;;) {
        std::optional<Queued> next;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            next = mQueued.try_pop();
            // Emptiness is seen and mRunning cleared under one lock, so a call queued at this
            // moment is either popped here or drained by its own caller.
            if (!next) {
                mRunning = false;
                return;
            }
        }
        Call(next->call);
        mQueued.answered(next->lane);
    }
}

std::size_t SerialCalls::GetQueuedCount() const
{
    return mQueued.size();
}

} // namespace Quorvane
