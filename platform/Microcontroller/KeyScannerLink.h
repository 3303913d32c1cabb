#pragma once

#include "MIDI/MidiMessage.h"
#include "System/Thread.h"
#include "platform/Microcontroller/ByteStream.h"
#include "platform/Microcontroller/McuProtocol.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Quorvane {

// The key-scanner board as the rest of the program sees it: one listener
// receives its events, and two requests go to it.
namespace zarnPiBoard {

enum class PedalPolarity : std::uint8_t {
    kNegative = 0,
    kPositive = 1,
};

// Receives the key-scanner board's events on the link's receive thread,
// while the board link's mutex is held: a listener that SetListener has
// replaced is not called any more once SetListener returns. A listener may
// call SetListener and the messaging requests from inside a handler, but
// nobody may call them while holding a lock that a handler takes. The link
// does not own listeners.
class Listener {
public:
    virtual void HandleLinkStarted() {}
    virtual void HandleLinkStopped() {}
    // A key as a MIDI note-on (velocity 1..127) or note-off, channel 1.
    virtual void HandleKey(const MidiMessage& message) {}
    // The damper pedal's position, 0.0 (up) .. 1.0 (fully down).
    virtual void HandleDamperPedal(float position) {}
    // The answer to RequestDamperPedalDetect.
    virtual void HandleDamperPedalDetect(bool connected, PedalPolarity polarity) {}
    // Channel aftertouch, 0.0 .. 1.0.
    virtual void HandleAftertouch(float pressure) {}

protected:
    ~Listener() = default;
};

namespace messaging {

// Installs the listener of the board's events (null: none) and returns the
// one it replaces.
Listener* SetListener(Listener* listener);
Listener* GetListener();

// Sends the program change 0xC0, value & 0x7F to the board. False when no
// link runs or the write failed.
bool SendKeyScannerProgramChange(int value);
// Queues 0xD0 0x00 to the board, which answers through the listener's
// HandleDamperPedalDetect. False when no link runs or the write failed.
bool RequestDamperPedalDetect();

} // namespace messaging
} // namespace zarnPiBoard

namespace TovikPi {

// The key-scanner link in normal running: its thread ("Key Scanner") reads
// the UART, decodes the key scanner's messages (McuProtocol.h) and hands
// them to the installed zarnPiBoard listener. While it runs it is the board
// the zarnPiBoard::messaging requests go to.
class KeyScannerLink : public Thread {
public:
    static constexpr const char* kThreadName = "Key Scanner";

    // `uart` is not owned and must outlive the link.
    explicit KeyScannerLink(ByteStream* uart);
    ~KeyScannerLink() override;

    // Sets the line to 8N1 and starts the thread. False without a UART.
    bool Open();
    // Stops the thread and stops being the board.
    void Close();

    bool Write(const std::uint8_t* bytes, std::size_t count);

    std::uint64_t GetSkippedByteCount() const { return mSkipped.load(std::memory_order_relaxed); }

protected:
    void Run() override;

private:
    void Dispatch(const std::vector<std::uint8_t>& message);

    ByteStream* mUart;
    std::mutex mWriteMutex;
    std::atomic<std::uint64_t> mSkipped{0};
    bool mOpen = false;
};

} // namespace TovikPi
} // namespace Quorvane
