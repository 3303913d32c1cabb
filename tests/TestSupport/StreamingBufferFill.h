#pragma once

// For tests and benchmarks that write a streaming buffer's ring themselves,
// in place of the "Streaming" thread: publishes what they wrote, as the
// thread publishes its writes, so that the oscillator reads it.

#include <cstdint>
#include <cstring>

#include "Bank/PCM/StreamingBuffer.h"

namespace Quorvane::Testing {

class StreamingBufferFill {
public:
    // The ring as written (a writable view of StreamingBuffer::GetRing).
    static std::uint8_t* GetRing(StreamingBuffer& buffer) { return buffer.mRing; }

    // Stream bytes below `bytes` are written: the guard bytes mirror the
    // ring's first ones, and the written count is published.
    static void Publish(StreamingBuffer& buffer, std::uint64_t bytes)
    {
        std::memcpy(buffer.mRing + StreamingBuffer::kRingSize, buffer.mRing, StreamingBuffer::kGuardBytes);
        buffer.mWritten.store(bytes, std::memory_order_release);
    }
};

} // namespace Quorvane::Testing
