#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Quorvane {

// System exclusive from any number of threads to one consumer, without
// allocation, lock or wait on the producing side: a fixed set of slots of
// kSlotBytes each, claimed with an atomic exchange, filled, then published;
// the consumer takes the published ones in the order they were claimed.
// A message longer than a slot, or one that finds every slot taken, is
// refused and counted.
//
// Threads: Push on any thread (the MIDI input threads, the RPC workers);
// Drain on one consumer thread.
class SysExHandOff {
public:
    static constexpr std::size_t kSlotCount = 8;
    static constexpr std::size_t kSlotBytes = 256;

    SysExHandOff() = default;
    SysExHandOff(const SysExHandOff&) = delete;
    SysExHandOff& operator=(const SysExHandOff&) = delete;

    // True when the message was copied into a slot.
    bool Push(const std::uint8_t* bytes, std::size_t size);
    // Calls `take` with each published message, oldest claim first, and
    // frees its slot after the call. Returns how many were taken.
    std::size_t Drain(const std::function<void(const std::uint8_t* bytes, std::size_t size)>& take);

    bool HasPending() const { return mPublished.load(std::memory_order_acquire) > 0; }
    std::uint64_t GetRefusedCount() const { return mRefused.load(std::memory_order_relaxed); }
    std::uint64_t GetTooLongCount() const { return mTooLong.load(std::memory_order_relaxed); }

private:
    enum SlotState : int { kFree = 0, kFilling = 1, kPublished = 2 };
    struct Slot {
        std::atomic<int> state{kFree};
        std::uint64_t ticket = 0;
        std::size_t size = 0;
        std::uint8_t bytes[kSlotBytes] = {};
    };

    std::array<Slot, kSlotCount> mSlots;
    std::atomic<std::uint64_t> mNextTicket{0};
    std::atomic<int> mPublished{0};
    std::atomic<std::uint64_t> mRefused{0};
    std::atomic<std::uint64_t> mTooLong{0};
};

} // namespace Quorvane
