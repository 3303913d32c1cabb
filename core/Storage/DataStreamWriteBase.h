#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane {

// A writable byte stream with a position; 64-bit offsets.
//
// An implementation is used by one thread at a time.
class DataStreamWriteBase {
public:
    // The `mode` of Seek, as for DataStreamReadBase.
    static constexpr int kSeekFromStart = 0;
    static constexpr int kSeekFromCurrent = 1;
    static constexpr int kSeekFromEnd = 2;

    DataStreamWriteBase() = default;
    DataStreamWriteBase(const DataStreamWriteBase&) = delete;
    DataStreamWriteBase& operator=(const DataStreamWriteBase&) = delete;
    virtual ~DataStreamWriteBase() = default;

    virtual void Close() = 0;
    // False when the stream is closed, the resulting position would be
    // negative or the move fails. Seeking past the end and writing there
    // leaves a gap that reads as zeros.
    virtual bool Seek(std::int64_t offset, int mode) = 0;
    // The current position from the start; -1 when the stream is closed.
    virtual std::int64_t Tell() = 0;
    // Writes exactly `length` bytes, or fails; a short write is a failure.
    virtual bool Write(const void* data, std::size_t length) = 0;
};

} // namespace Quorvane
