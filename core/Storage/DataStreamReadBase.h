#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane {

// A readable byte stream with a size and a position. Offsets and sizes are
// 64-bit, so streams larger than 4 GiB are addressed in full.
//
// An implementation is used by one thread at a time.
class DataStreamReadBase {
public:
    // The `mode` of Seek: where the offset counts from. Any value but 0 and
    // 1 counts from the end.
    static constexpr int kSeekFromStart = 0;
    static constexpr int kSeekFromCurrent = 1;
    static constexpr int kSeekFromEnd = 2;

    DataStreamReadBase() = default;
    DataStreamReadBase(const DataStreamReadBase&) = delete;
    DataStreamReadBase& operator=(const DataStreamReadBase&) = delete;
    virtual ~DataStreamReadBase() = default;

    // Releases what the stream holds; reading afterwards fails.
    virtual void Close() {}
    // The stream's size in bytes.
    virtual std::int64_t GetSize() const = 0;
    // False when the stream is closed, the resulting position would be
    // negative or the move fails; the position is then unchanged.
    virtual bool Seek(std::int64_t offset, int mode) = 0;
    // The current position from the start; -1 when the stream is closed.
    virtual std::int64_t Tell() = 0;
    // Reads exactly `length` bytes, or fails (end of stream, an error, a
    // closed stream). After a failure the position is unknown.
    virtual bool Read(void* buffer, std::size_t length) = 0;
};

} // namespace Quorvane
