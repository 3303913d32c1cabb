#pragma once

// For tests that run the audio side faster than real time over streamed
// voices: waits until the "Streaming" thread has kept up with what the
// periods run so far consumed (two of its passes found every buffer filled).

#include <chrono>
#include <cstdint>
#include <thread>

#include "Bank/PCM/StreamingManager.h"

namespace Quorvane::Testing {

inline bool WaitUntilStreamingCaughtUp(const StreamingManager& streaming,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const std::uint64_t start = streaming.GetCaughtUpPasses();
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (streaming.GetCaughtUpPasses() < start + 2) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace Quorvane::Testing
