#pragma once

#include <cstdint>

#include "Storage/PoolObject.h"

namespace Quorvane {

class SampleDataSourceBase;

// One sample of a bank: its start, loop and end points, its flags and
// tuning, and the data source that says where its frames lie (its own, or
// that of the sample it links to). Frames are frames of the sample's data.
//
// The accessors are read-only and lock-free. The start-cache operations
// below are for the sub-rate side and the edit side; they take the
// object-tree write lock themselves.
class SampleBase {
public:
    SampleBase() = default;
    SampleBase(const SampleBase&) = delete;
    SampleBase& operator=(const SampleBase&) = delete;
    virtual ~SampleBase();

    virtual bool HasLinkedSample() const = 0;
    // The data source of the sample at the end of the link chain, else the
    // sample's own. Never null for a sample of a bank.
    virtual SampleDataSourceBase* GetDataSource() const = 0;
    // Whether the sample has frames to play; readers treat a sample that
    // is not available as silent.
    virtual bool IsAvailable() const { return true; }
    // Loop tune in tenths of a cent, truncated toward zero.
    virtual int GetLoopTuneTenthCents() const = 0;
    virtual bool IsLoopOff() const = 0;
    virtual bool IsReversed() const = 0;
    // The playback gain is multiplied by 4 (the channel gains of encoded data
    // then do not apply).
    virtual bool HasGainBoost() const = 0;
    virtual bool GetOption14() const = 0;
    // Start frame of a start-offset choice: 0 normal, 1 to 6 the additional
    // starts, 7 legato, 8 loop only; 0 for any other choice or a missing
    // additional start.
    virtual std::uint32_t GetStartOffset(int choice) const = 0;
    // End - 1; -1 for a sample without frames.
    virtual std::int64_t GetLastFrame() const = 0;
    virtual std::uint32_t GetLoopStart() const = 0;
    // Where reverse playback begins and ends.
    virtual std::int64_t GetReverseStartFrame() const = 0;
    virtual std::uint32_t GetReverseEndFrame() const = 0;
    // The upper halves of the decoder state of `channel` at the start point
    // of `choice`; both 0 when the index holds none.
    virtual void GetStartDecoderState(int choice, int channel, int& a, int& b) const = 0;

    // --- Start caches of start-offset choices a and b (b may equal a). ---
    // With `reverse` the reverse start frame in reverse, else for a reversed
    // sample the last frame in reverse, else the start frames of a and b.

    void RequestStartCaches(int a, int b, bool reverse);
    // Each with priority 2; true only when every cache was acquired.
    bool AcquireStartCaches(int a, int b, bool reverse, PoolObject::LoadStatusListener* listener);
    void ReleaseStartCaches(int a, int b, bool reverse);
};

} // namespace Quorvane
