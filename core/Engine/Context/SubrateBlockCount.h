#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

// The engine's count of audio blocks: 32 bits, advanced once per 64-frame
// period by the main audio thread at the end of its work, and read anywhere
// for block stamps.
//
// The count wraps after 2^32 blocks (about 3.3 years at 48 kHz), so stamps
// are compared by their signed difference, never with < on the raw values:
// a stamp up to 2^31 - 1 blocks ahead counts as later.
class SubrateBlockCount {
public:
    explicit SubrateBlockCount(std::uint32_t start = 0) : mCount(start) {}
    SubrateBlockCount(const SubrateBlockCount&) = delete;
    SubrateBlockCount& operator=(const SubrateBlockCount&) = delete;

    std::uint32_t Get() const { return mCount.load(std::memory_order_acquire); }

    // Main audio thread only (one writer). Returns the new count.
    std::uint32_t Advance()
    {
        const std::uint32_t next = mCount.load(std::memory_order_relaxed) + 1;
        mCount.store(next, std::memory_order_release);
        return next;
    }

    // Blocks from `earlier` to `later`, negative when `later` is before it.
    static constexpr std::int32_t Difference(std::uint32_t later, std::uint32_t earlier)
    {
        return static_cast<std::int32_t>(later - earlier);
    }
    static constexpr bool IsBefore(std::uint32_t a, std::uint32_t b) { return Difference(a, b) < 0; }
    static constexpr bool IsAfter(std::uint32_t a, std::uint32_t b) { return Difference(a, b) > 0; }
    static constexpr bool IsAtOrAfter(std::uint32_t a, std::uint32_t b) { return Difference(a, b) >= 0; }

    // True once the count has reached `target`.
    bool HasReached(std::uint32_t target) const { return IsAtOrAfter(Get(), target); }

private:
    std::atomic<std::uint32_t> mCount;
};

} // namespace Quorvane
