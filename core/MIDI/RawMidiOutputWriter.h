#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane {

// Puts one MIDI message on a raw MIDI output so that the wire never carries
// a truncated message where that can be avoided:
//  - a message that fits into the driver's output buffer is written only
//    once there is room for all of it (waiting up to the wait time for the
//    room); without room in time it is dropped whole, nothing written;
//  - a started message is finished (allowing the wait time again whenever
//    bytes went out);
//  - a system-exclusive message that still cannot be finished (one larger
//    than the buffer, on a stalled port) is ended with F7, so that the
//    receiver does not take the next messages as its data.
// Not thread-safe for one port: the caller serialises sends.
class RawMidiOutputWriter {
public:
    // The driver side of one output.
    class Port {
    public:
        virtual ~Port() = default;
        // Size of the driver's output buffer in bytes; 0 when unknown.
        virtual std::size_t GetBufferSize() = 0;
        // Free room of the driver's output buffer in bytes, or a negative
        // errno.
        virtual long GetRoom() = 0;
        // Writes up to `size` bytes without blocking: the count written, or a
        // negative errno (-EAGAIN while the buffer is full).
        virtual long Write(const std::uint8_t* bytes, std::size_t size) = 0;
        // Waits up to `timeoutMs` (at least 1) for the buffer to drain.
        virtual void WaitForRoom(int timeoutMs) = 0;
        // A steady clock in milliseconds.
        virtual std::int64_t GetMilliseconds() = 0;
    };

    enum class Result {
        kSent,     // all bytes written
        kDropped,  // nothing written
        kCut,      // only a part written (a cut system exclusive ended with F7)
        kGone,     // the port has gone (unplugged); nothing more goes out of it
    };

    struct Outcome {
        Result result = Result::kSent;
        std::size_t droppedBytes = 0;  // of the message, not written
    };

    static Outcome Write(Port& port, const std::uint8_t* bytes, std::size_t size, int waitMs);

    // Whether a negative errno from the driver means the port has gone.
    static bool IsGone(long error);
};

} // namespace Quorvane
