#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Engine/Context/SpscRing.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"

namespace Quorvane {

// MIDI input on its way from the input threads (MIDI ports, the event
// manager, the panel) to the sub-rate pass, which hands it to the sounding
// tracks in its first event stage.
//
// Producers serialise on a mutex among themselves; the sub-rate side pops
// without a lock. Only messages held inline (at most 4 bytes: every channel,
// system-common and real-time message) are queued, so the audio side never
// frees heap memory; system exclusive is handled on the control side.
//
// A queued context keeps the delivering device's address for identity only;
// the device may be gone by the time the message is handled, so the pass
// must not call through it. WaitUntilConsumed lets a caller that is about to
// destroy a device wait for its messages to be taken.
class MidiInputQueue {
public:
    static constexpr std::size_t kRingSize = 256;

    struct Entry {
        MidiMessageContext context;
        MidiMessage message;
    };

    MidiInputQueue() = default;
    MidiInputQueue(const MidiInputQueue&) = delete;
    MidiInputQueue& operator=(const MidiInputQueue&) = delete;

    // Any control thread. False (and counted) when the ring is full or the
    // message is empty or longer than 4 bytes.
    bool Push(const MidiMessageContext& context, const MidiMessage& message);

    // Sub-rate side: pops the messages queued when the call began, in order,
    // and calls handler(context, message) for each. Returns how many.
    template <class Handler>
    std::size_t Drain(Handler&& handler)
    {
        const std::size_t count = mRing.GetCount();
        std::size_t handled = 0;
        while (handled < count && mRing.Pop(mScratch)) {
            handler(static_cast<const MidiMessageContext&>(mScratch.context),
                    static_cast<const MidiMessage&>(mScratch.message));
            ++handled;
        }
        mConsumed.fetch_add(handled, std::memory_order_release);
        return handled;
    }

    // Drops every queued message without handling it (sub-rate side, or any
    // thread while nothing drains).
    std::size_t Discard();

    // Control side: returns once every message pushed before the call has
    // been taken (drained or discarded), polling every millisecond, or when
    // `stillDraining` answers false (nothing drains any more). The pushes
    // counted are those made before the call.
    template <class StillDraining>
    void WaitUntilConsumed(StillDraining&& stillDraining) const
    {
        const std::uint64_t target = mPushed.load(std::memory_order_acquire);
        while (mConsumed.load(std::memory_order_acquire) < target && stillDraining())
            SleepOneMillisecond();
    }

    std::size_t GetQueuedCount() const { return mRing.GetCount(); }
    std::uint64_t GetRefusedCount() const { return mRefused.load(std::memory_order_relaxed); }

private:
    static void SleepOneMillisecond();

    std::mutex mProducerMutex;
    SpscRing<Entry, kRingSize> mRing;
    Entry mScratch;  // consumer side only
    std::atomic<std::uint64_t> mPushed{0};
    std::atomic<std::uint64_t> mConsumed{0};
    std::atomic<std::uint64_t> mRefused{0};
};

} // namespace Quorvane
