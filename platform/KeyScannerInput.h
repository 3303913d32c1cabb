#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "MIDI/MidiInputDevice.h"
#include "platform/Microcontroller/KeyScannerLink.h"

namespace Quorvane::TovikPi {

// The instrument's own key-scanner input, the board listener normally
// installed: keys become note messages and the damper pedal control change
// 64, both on "Global Channel" as it is when the event arrives, delivered
// through the MIDI input device "Keyboard", which the engine listens to as
// it listens to the panel's device. Its messages are of the local source
// kind: every track that listens on the global channel plays them, "Hold"
// and the channel values see them, and the performance's transposition
// applies, as for the panel's wheels. Channel aftertouch goes to the panel
// (its aftertouch input); without a panel it is dropped.
//
// The damper pedal: the detection is asked for when the link starts (and
// when the input is installed), and its polarity applies from the answer
// on. A positive pedal reports 1.0 when pressed down, a negative one 0.0,
// so its readings are taken the other way round; until the answer the
// pedal counts as positive. The position goes out as the 7-bit control
// value, only when that changes.
//
// Threads: every handler runs on the link's thread while the board link's
// mutex is held. None takes the object-tree lock or anything a thread that
// installs a listener could hold: the device's delivery and the engine's
// MIDI queue take only their own short locks, and aftertouch is passed on
// as an atomic value.
class KeyScannerInput : public zarnPiBoard::Listener {
public:
    static constexpr const char* kDeviceName = "Keyboard";
    static constexpr int kDamperController = 64;

    // `globalChannel` answers "Global Channel" (0 .. 15; read per event);
    // `aftertouch` takes channel aftertouch (may be empty: dropped).
    KeyScannerInput(std::function<int()> globalChannel, std::function<void(float)> aftertouch);
    ~KeyScannerInput();

    MidiInputDevice& GetDevice() { return mDevice; }
    // Becomes the board's listener (and asks for the pedal's detection);
    // Remove gives the listener slot back to the one before, if it is still
    // this one.
    void Install();
    void Remove();

    // ----- zarnPiBoard::Listener. -----
    void HandleLinkStarted() override;
    void HandleKey(const MidiMessage& message) override;
    void HandleDamperPedal(float position) override;
    void HandleDamperPedalDetect(bool connected, zarnPiBoard::PedalPolarity polarity) override;
    void HandleAftertouch(float pressure) override;

    bool IsPedalConnected() const { return mPedalConnected.load(std::memory_order_acquire); }
    bool IsPedalPositive() const { return mPedalPositive.load(std::memory_order_acquire); }
    // The 7-bit damper value of a position for a pedal of that polarity.
    static int DamperValue(float position, bool positive);

private:
    int Channel() const;

    std::function<int()> mGlobalChannel;
    std::function<void(float)> mAftertouch;
    MidiInputDevice mDevice{kMidiSourceLocal, kDeviceName, true};
    std::atomic<bool> mPedalConnected{true};
    std::atomic<bool> mPedalPositive{true};
    int mLastDamper = -1;  // the link's thread
    zarnPiBoard::Listener* mPrevious = nullptr;
    bool mInstalled = false;
};

} // namespace Quorvane::TovikPi
