/*
 * Queues short MIDI messages for the sub-rate pass and counts pushes and removals, which is what
 * WaitUntilConsumed compares.
 */
#include "Engine/MidiInputQueue.h"

#include <chrono>
#include <thread>

namespace Quorvane {

bool MidiInputQueue::Push(const MidiMessageContext& context, const MidiMessage& message)
{
    if (message.IsEmpty() || message.GetSize() > MidiMessage::kInlineCapacity) {
        mRefused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Entry entry{context, message};  // inline: no allocation
    std::lock_guard<std::mutex> lock(mProducerMutex);
    if (!mRing.Push(std::move(entry))) {
        mRefused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Counted only once the message is in the ring, so refused messages never hold up a waiter.
    mPushed.fetch_add(1, std::memory_order_release);
    return true;
}

std::size_t MidiInputQueue::Discard()
{
    std::size_t dropped = 0;
    while (mRing.Pop(mScratch))
        ++dropped;
    // Dropped messages count as consumed too; otherwise WaitUntilConsumed would keep polling for
    // them.
    mConsumed.fetch_add(dropped, std::memory_order_release);
    return dropped;
}

void MidiInputQueue::SleepOneMillisecond()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace Quorvane
