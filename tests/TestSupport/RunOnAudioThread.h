#pragma once

// Runs a test body on a thread of its own that the context counts as a
// running engine audio thread: the thread is registered and the registry set
// running before the body starts, and running is cleared again once it has
// finished.

#include <atomic>
#include <functional>
#include <thread>

#include "Engine/Context/Context.h"

namespace Quorvane::Testing {

inline void RunOnAudioThread(Context& context, const std::function<void()>& body)
{
    AudioThreadRegistry& registry = context.GetAudioThreadRegistry();
    std::atomic<bool> go{false};
    std::thread audio([&] {
        // Wait until the registry knows this thread and runs.
        while (!go.load())
            std::this_thread::yield();
        body();
    });
    const std::thread::id ids[] = {audio.get_id()};
    registry.SetAudioThreads(ids, 1);
    registry.SetRunning(true);
    go = true;
    audio.join();
    registry.SetRunning(false);
}

} // namespace Quorvane::Testing
