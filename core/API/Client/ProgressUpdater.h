#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

// The progress sink of chunked transfers and digests. The running operation
// adds each chunk's size to doneBytes and calls SetProgress with
// doneBytes / totalBytes (0 when totalBytes is 0); it reads cancelRequested
// before each chunk, which another thread may set at any time.
class ProgressUpdater {
public:
    virtual ~ProgressUpdater() = default;

    // The fraction done, 0 to 1 (above 1 when more than the total came).
    virtual void SetProgress(float fraction) = 0;

    // Adds `bytes` to doneBytes and reports the new fraction.
    void AddDone(std::uint64_t bytes)
    {
        const std::uint64_t done = doneBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        const std::uint64_t total = totalBytes.load(std::memory_order_relaxed);
        SetProgress(total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total));
    }
    bool IsCancelRequested() const { return cancelRequested.load(std::memory_order_acquire); }

    std::atomic<bool> cancelRequested{false};
    std::atomic<std::uint64_t> totalBytes{0};
    std::atomic<std::uint64_t> doneBytes{0};
};

} // namespace Quorvane
