/*
 * Carries byte messages from many threads to one consumer through a fixed array of slots. A slot
 * goes from free to filling to published and back to free, and that state decides who may touch
 * its bytes. Push claims and fills a slot, and Drain sorts the published ones by ticket, delivers
 * them and frees them.
 */
#include "UI/Panel/SysExHandOff.h"

#include <algorithm>
#include <cstring>

namespace Quorvane {

bool SysExHandOff::Push(const std::uint8_t* bytes, std::size_t size)
{
    // An oversized message, say 257 bytes, raises both counters; an empty one raises only the
    // refused count.
    if (bytes == nullptr || size == 0 || size > kSlotBytes) {
        mTooLong.fetch_add(size > kSlotBytes ? 1 : 0, std::memory_order_relaxed);
        mRefused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    for (Slot& slot : mSlots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire,
                                                std::memory_order_relaxed))
            continue;
        slot.ticket = mNextTicket.fetch_add(1, std::memory_order_relaxed);
        slot.size = size;
        std::memcpy(slot.bytes, bytes, size);
        // The release store makes ticket, size and bytes visible to the consumer's acquire load of
        // the state.
        slot.state.store(kPublished, std::memory_order_release);
        mPublished.fetch_add(1, std::memory_order_release);
        return true;
    }
    mRefused.fetch_add(1, std::memory_order_relaxed);
    return false;
}

std::size_t SysExHandOff::Drain(const std::function<void(const std::uint8_t* bytes, std::size_t size)>& take)
{
    if (!HasPending())
        return 0;
    std::array<Slot*, kSlotCount> ready{};
    std::size_t count = 0;
    for (Slot& slot : mSlots) {
        // A slot still being filled is skipped and left for a later call.
        if (slot.state.load(std::memory_order_acquire) == kPublished)
            ready[count++] = &slot;
    }
    std::sort(ready.begin(), ready.begin() + static_cast<long>(count),
              [](const Slot* a, const Slot* b) { return a->ticket < b->ticket; });
    for (std::size_t i = 0; i < count; ++i) {
        Slot& slot = *ready[i];
        take(slot.bytes, slot.size);
        mPublished.fetch_sub(1, std::memory_order_acq_rel);
        slot.state.store(kFree, std::memory_order_release);
    }
    return count;
}

} // namespace Quorvane
