#pragma once

#include "MIDI/MidiMessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Quorvane {

// Turns the byte stream of a MIDI port (serial line, ALSA raw MIDI) into
// messages:
// - running status: data bytes after a complete channel message repeat its
//   status;
// - real-time bytes (F8, FA, FB, FC, FE, FF) are messages of their own at
//   once, also in the middle of another message, which goes on undisturbed;
// - system exclusive F0 ... F7 is collected up to a size limit; one that is
//   too long, or cut short by another status byte, is dropped;
// - system common messages end running status; stray data bytes, a lone F7
//   and the undefined bytes F4, F5, F9, FD are dropped.
// One parser per stream, used by one thread at a time.
class MidiStreamParser {
public:
    using Callback = std::function<void(const MidiMessage&)>;

    static constexpr std::size_t kDefaultMaxSysExSize = 65536;

    explicit MidiStreamParser(Callback callback, std::size_t maxSysExSize = kDefaultMaxSysExSize);

    // Parses `count` bytes; complete messages go to the callback in order.
    void Parse(const std::uint8_t* bytes, std::size_t count);
    void Parse(std::uint8_t byte);

    // Forgets a message in progress and running status (after a port is
    // reopened, for instance).
    void Reset();

    // Bytes and messages thrown away so far (stray data, truncated or
    // oversized system exclusive).
    std::uint64_t GetDroppedCount() const { return mDropped; }

private:
    void Emit(const MidiMessage& message);
    void DropSysEx();

    Callback mCallback;
    const std::size_t mMaxSysExSize;

    std::uint8_t mStatus = 0;         // status of the message being collected; 0 none
    std::uint8_t mData[2] = {0, 0};
    int mDataCount = 0;
    int mDataNeeded = 0;

    bool mInSysEx = false;
    bool mSysExOverflow = false;
    std::vector<std::uint8_t> mSysEx;

    std::uint64_t mDropped = 0;
};

} // namespace Quorvane
