#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace Quorvane {

// Fixed-size lock-free ring for one producer thread and one consumer thread.
//
// One slot always stays free to tell a full ring from an empty one, so a ring
// of N slots holds at most N - 1 entries. Push and Pop never block, never
// allocate (unless moving a T does) and make no system call. Several producers
// may share a ring only when they serialise their pushes themselves (a
// mutex); likewise for several consumers.
//
// A popped slot is reset to T{} on the consumer's thread, so resources a T
// holds are released there.
template <class T, std::size_t N>
class SpscRing {
    static_assert(N >= 2, "a ring needs at least two slots");

public:
    static constexpr std::size_t kSlotCount = N;
    static constexpr std::size_t kCapacity = N - 1;

    SpscRing() = default;
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Producer side. False (and `value` untouched) when the ring is full.
    bool Push(T&& value)
    {
        const std::size_t head = mHead.load(std::memory_order_relaxed);
        const std::size_t next = Next(head);
        if (next == mTail.load(std::memory_order_acquire))
            return false;
        mSlots[head] = std::move(value);
        mHead.store(next, std::memory_order_release);
        return true;
    }

    // Consumer side. False when the ring is empty.
    bool Pop(T& out)
    {
        const std::size_t tail = mTail.load(std::memory_order_relaxed);
        if (tail == mHead.load(std::memory_order_acquire))
            return false;
        out = std::move(mSlots[tail]);
        mSlots[tail] = T{};
        mTail.store(Next(tail), std::memory_order_release);
        return true;
    }

    // Exact on the producer's or the consumer's thread for what that side
    // did; from anywhere else a snapshot.
    std::size_t GetCount() const
    {
        const std::size_t head = mHead.load(std::memory_order_acquire);
        const std::size_t tail = mTail.load(std::memory_order_acquire);
        return head >= tail ? head - tail : head + N - tail;
    }
    bool IsEmpty() const { return GetCount() == 0; }
    bool IsFull() const { return GetCount() == kCapacity; }

private:
    static constexpr std::size_t Next(std::size_t index) { return index + 1 == N ? 0 : index + 1; }

    // Producer and consumer indices on separate cache lines, so that the two
    // threads do not invalidate each other's line on every operation.
    alignas(64) std::atomic<std::size_t> mHead{0};
    alignas(64) std::atomic<std::size_t> mTail{0};
    alignas(64) std::array<T, N> mSlots{};
};

} // namespace Quorvane
