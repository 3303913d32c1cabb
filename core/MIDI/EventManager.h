#pragma once

#include "MIDI/EventManagerBase.h"
#include "MIDI/MidiInputDevice.h"
#include "System/TaskQueueThread.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace Quorvane {

// The engine's MIDI input device "Event Manager": notes and raw messages that
// remote clients play enter the engine through it, as messages of kind
// kMidiSourceLocal.
//
// While started, messages are delivered to the listeners on the "Event
// Manager" thread, one after the other in the order the calls arrived; each
// call returns after its message has been delivered. While stopped (and on
// the event manager's own thread) a call delivers on the calling thread.
//
// Input is checked, as it comes from the network: a note outside 0..127, an
// empty raw message or one that is not a single complete MIDI message is
// refused (nothing is delivered; GetRefusedCount counts it).
class EventManager : public MidiInputDevice, public EventManagerBase {
public:
    static constexpr const char* kName = "Event Manager";

    EventManager();
    ~EventManager() override;

    // Starts and stops the "Event Manager" thread.
    bool Start();
    void Stop();
    bool IsRunning() const { return mThread.IsRunning(); }

    // 0x90 + (channel - 1, limited to 0..15), note, velocity limited to
    // 0..127.
    void NoteOn(int channel, int note, int velocity) override;
    // Likewise with 0x80.
    void NoteOff(int channel, int note, int velocity) override;
    void RawMidiMessage(const std::uint8_t* bytes, std::uint32_t length) override;

    // The three bytes NoteOn / NoteOff deliver; none for a note outside
    // 0..127.
    static std::optional<MidiMessage> MakeNoteMessage(std::uint8_t command, int channel, int note, int velocity);

    std::uint64_t GetRefusedCount() const { return mRefused.load(std::memory_order_relaxed); }

private:
    void Deliver(MidiMessage message);

    TaskQueueThread<Thread> mThread;
    std::atomic<std::uint64_t> mRefused{0};
};

} // namespace Quorvane
