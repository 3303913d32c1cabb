#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace Quorvane::TovikPi {

// A serial byte link (a UART, a pseudo-terminal, an in-process pipe).
// Write and Read may be called from different threads; each of them from one
// thread at a time.
class ByteStream {
public:
    enum class Parity { kNone, kEven };

    virtual ~ByteStream() = default;

    // Sends all bytes; false on a link failure.
    virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Waits up to `timeoutMs` (0: not at all) for bytes and returns how many
    // were stored in `out` (at most `capacity`): 0 on time-out, -1 when the
    // link has failed or was closed.
    virtual int Read(std::uint8_t* out, std::size_t capacity, int timeoutMs) = 0;
    // Drops bytes received and not yet read.
    virtual void DiscardInput() = 0;
    // Line settings; links without a line accept any.
    virtual bool SetLineSettings(unsigned baud, Parity parity) { return true; }

    // Reads exactly `count` bytes within `timeoutMs` in all. False on time-out
    // or failure.
    bool ReadExactly(std::uint8_t* out, std::size_t count, int timeoutMs);
};

// The receiving half of an in-process link: bytes pushed by the other side
// wait in a queue until read.
class ByteQueue {
public:
    void Push(const std::uint8_t* bytes, std::size_t count);
    // As ByteStream::Read.
    int Pop(std::uint8_t* out, std::size_t capacity, int timeoutMs);
    void Clear();
    // Wakes readers and makes every later Pop return -1.
    void Close();
    std::size_t GetSize() const;
    // Waits until every byte pushed before the call has been popped and the
    // reader has come back for more (so it has handled them), or the queue
    // was closed. False when that did not happen within `timeoutMs`.
    bool WaitUntilTaken(int timeoutMs);

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::uint8_t> mBytes;
    bool mClosed = false;
    // False from a push until a Pop begins on an empty queue.
    bool mTaken = true;
};

} // namespace Quorvane::TovikPi
