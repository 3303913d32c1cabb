/*
 * Turns note calls and raw bytes into MIDI messages and delivers them on the manager's own thread
 * while it runs. Input that makes no valid message is counted in mRefused; the rest goes through
 * Deliver, which returns after delivery, so calls behave synchronously on any thread.
 */
#include "MIDI/EventManager.h"

#include <algorithm>
#include <future>
#include <memory>

namespace Quorvane {

EventManager::EventManager()
    : MidiInputDevice(std::nullopt, kName, false), mThread(kName)
{
}

EventManager::~EventManager()
{
    // Posted work captures this, so the thread is stopped while the members still exist.
    Stop();
}

bool EventManager::Start()
{
    if (!mThread.IsRunning() && !mThread.Start())
        return false;
    // Until the thread serves its queue, calls would still deliver on the
    // caller; wait for it so that, once started, every delivery is on it.
    for (int waited = 0; !mThread.GetQueue().IsOwnerRunning(); ++waited) {
        // Gives up if the thread has ended or the queue is still not served after the allowed
        // number of 1 ms sleeps.
        if (!mThread.IsRunning() || waited >= Thread::kDefaultStopTimeoutMs)
            return false;
        Thread::SleepMilliseconds(1);
    }
    return true;
}

void EventManager::Stop()
{
    mThread.Stop(Thread::kDefaultStopTimeoutMs);
}

std::optional<MidiMessage> EventManager::MakeNoteMessage(std::uint8_t command, int channel, int note, int velocity)
{
    if (note < 0 || note > 127)
        return std::nullopt;
    // Channels count from 1: channel 10 becomes 9, and 0 or less becomes 0. Widening to 64 bits
    // keeps the subtraction from overflowing at the smallest int.
    const auto statusChannel = static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{channel} - 1, 0, 15));
    return MidiMessage(static_cast<std::uint8_t>(command | statusChannel), static_cast<std::uint8_t>(note),
                       static_cast<std::uint8_t>(std::clamp(velocity, 0, 127)));
}

void EventManager::NoteOn(int channel, int note, int velocity)
{
    if (auto message = MakeNoteMessage(MidiMessage::kNoteOn, channel, note, velocity))
        Deliver(std::move(*message));
    else
        mRefused.fetch_add(1, std::memory_order_relaxed);
}

void EventManager::NoteOff(int channel, int note, int velocity)
{
    if (auto message = MakeNoteMessage(MidiMessage::kNoteOff, channel, note, velocity))
        Deliver(std::move(*message));
    else
        mRefused.fetch_add(1, std::memory_order_relaxed);
}

void EventManager::RawMidiMessage(const std::uint8_t* bytes, std::uint32_t length)
{
    MidiMessage message(bytes, bytes == nullptr ? 0 : length);
    if (!message.IsWellFormed()) {
        mRefused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Deliver(std::move(message));
}

void EventManager::Deliver(MidiMessage message)
{
    // Posting from the manager's own thread and then waiting would block the very thread that has
    // to run the work.
    if (!mThread.IsRunning() || mThread.IsCurrentThread()) {
        DeliverMessage(message);
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> delivered = done->get_future();
    auto shared = std::make_shared<MidiMessage>(std::move(message));
    mThread.Post([this, shared, done] {
        try {
            DeliverMessage(*shared);
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    }, true);
    // Waits for the delivery and rethrows here an exception raised on the thread.
    delivered.get();
}

} // namespace Quorvane
