/*
 * Gives the MIDI tests recorders for messages, group membership and output, and a way to wait for
 * them. Callbacks may come from a device's thread while the test thread polls, so each recorder
 * guards its list with its own mutex and hands out copies. A test typically attaches a recorder,
 * causes some traffic, waits with WaitUntil on a count or state, and then compares the recorded
 * bytes or events.
 */
#pragma once

#include "MIDI/MidiDevice.h"
#include "MIDI/MidiDeviceGroup.h"
#include "MIDI/MidiDeviceSource.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane::MidiTest {

// Polls `condition` until it holds or a generous time has passed (a guard
// against hanging, not a speed requirement).
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time, so one that already holds succeeds even with a zero
    // limit, and each sleep is followed by another test.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Copies the bytes out, so that a record does not depend on how long the message lives.
inline std::vector<std::uint8_t> Bytes(const MidiMessage& message)
{
    return {message.GetData(), message.GetData() + message.GetSize()};
}

// Records every message it receives, with its context.
class RecordingListener : public MidiInputDevice::Listener {
public:
    struct Entry {
        MidiMessageContext context;
        std::vector<std::uint8_t> bytes;
        // The thread that made the call, which need not be the test's own.
        std::thread::id thread;
    };

    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back({context, Bytes(message), std::this_thread::get_id()});
    }

    std::vector<Entry> GetEntries() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries;
    }

    std::vector<std::vector<std::uint8_t>> GetMessages() const
    {
        std::vector<std::vector<std::uint8_t>> messages;
        // GetEntries takes the lock and returns a copy. Locking here as well would lock a
        // non-recursive mutex twice on one thread.
        for (const auto& entry : GetEntries())
            messages.push_back(entry.bytes);
        return messages;
    }

    // Cheap enough to poll, since no messages are copied.
    std::size_t GetCount() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries.size();
    }

private:
    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
};

// Records membership changes of a group, as "+id" and "-id".
class RecordingDeviceListener : public MidiDeviceGroup::DeviceListener {
public:
    // The id is copied into the event during the call, so the event stays readable after the
    // device is gone.
    void MidiDeviceAdded(MidiDeviceGroup& group, MidiDevice& device) override { Record("+" + device.GetPortId()); }
    void MidiDeviceRemoved(MidiDeviceGroup& group, MidiDevice& device) override { Record("-" + device.GetPortId()); }

    std::vector<std::string> GetEvents() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

private:
    void Record(std::string event)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(std::move(event));
    }

    mutable std::mutex mMutex;
    std::vector<std::string> mEvents;
};

// A port that records what is sent to it and delivers what a test injects.
class FakeMidiDevice : public MidiDevice {
public:
    FakeMidiDevice(std::string id, std::string name, bool hasInput = true, bool hasOutput = true)
        : MidiDevice(std::move(id), std::move(name), hasInput, hasOutput)
    {
    }

    // Reports success for each message, so this device cannot play a full or failing port.
    bool SendMessage(const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSent.push_back(Bytes(message));
        return true;
    }

    std::vector<std::vector<std::uint8_t>> GetSent() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSent;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::vector<std::uint8_t>> mSent;
};

} // namespace Quorvane::MidiTest
