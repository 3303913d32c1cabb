/*
 * Sends one message through a non-blocking port under a time limit. Write first waits for room for
 * the whole message if the buffer can hold it, then writes in pieces, renewing the deadline after
 * each success. If it runs out of time midway it closes a system exclusive with F7 and reports how
 * many bytes were left out.
 */
#include "MIDI/RawMidiOutputWriter.h"

#include <algorithm>
#include <cerrno>

namespace Quorvane {

namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;

// At least 1 ms even past the deadline, as WaitForRoom requires.
int Remaining(RawMidiOutputWriter::Port& port, std::int64_t deadline)
{
    return static_cast<int>(std::max<std::int64_t>(deadline - port.GetMilliseconds(), 1));
}

} // namespace

bool RawMidiOutputWriter::IsGone(long error)
{
    return error == -ENODEV || error == -EIO || error == -EBADFD || error == -ENXIO;
}

RawMidiOutputWriter::Outcome RawMidiOutputWriter::Write(Port& port, const std::uint8_t* bytes, std::size_t size,
                                                        int waitMs)
{
    if (bytes == nullptr || size == 0)
        return {Result::kSent, 0};
    const std::size_t bufferSize = port.GetBufferSize();
    // An unknown buffer size (0) counts as fitting; only a message known to be larger than the
    // buffer skips the wait for room.
    const bool fits = bufferSize == 0 || size <= bufferSize;
    std::int64_t deadline = port.GetMilliseconds() + waitMs;

    // Room for the whole message first.
    if (fits) {
        for (;;) {
            const long room = port.GetRoom();
            if (room < 0 && IsGone(room))
                return {Result::kGone, size};
            if (room < 0)
                return {Result::kDropped, size};
            if (static_cast<std::size_t>(room) >= size)
                break;
            // Checked after the room, so even a waitMs of 0 gets one look at the buffer.
            if (port.GetMilliseconds() >= deadline)
                return {Result::kDropped, size};
            port.WaitForRoom(Remaining(port, deadline));
        }
    }

    std::size_t written = 0;
    while (written < size) {
        const long result = port.Write(bytes + written, size - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
            deadline = port.GetMilliseconds() + waitMs;  // progress: wait again for the rest
            continue;
        }
        if (result < 0 && IsGone(result))
            return {Result::kGone, size - written};
        // These results mean "try again later"; other errors end the loop at once, whatever time
        // is left.
        const bool full = result == 0 || result == -EAGAIN || result == -EINTR;
        if (!full || port.GetMilliseconds() >= deadline)
            break;
        port.WaitForRoom(Remaining(port, deadline));
    }
    if (written == size)
        return {Result::kSent, 0};
    if (written == 0)
        return {Result::kDropped, size};

    // Part of the message is on the wire. A system exclusive is ended, so the
    // receiver does not read what follows as its data.
    const Outcome cut{Result::kCut, size - written};
    if (bytes[0] != kSysExStart)
        return cut;
    // The F7 gets a wait time of its own, since the old deadline may have passed.
    deadline = port.GetMilliseconds() + waitMs;
    for (;;) {
        const long result = port.Write(&kSysExEnd, 1);
        if (result > 0 || (result < 0 && IsGone(result)))
            break;
        if (port.GetMilliseconds() >= deadline)
            break;
        port.WaitForRoom(Remaining(port, deadline));
    }
    // droppedBytes counts the message's own bytes; the added F7 does not change it.
    return cut;
}

} // namespace Quorvane
