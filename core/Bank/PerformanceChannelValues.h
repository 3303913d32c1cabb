#pragma once

#include <cstdint>

#include "Bank/SuppressedMidiEventList.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {

class ChannelOwnerData;
class Performance;

// One of a performance's two channel-value sets (0: this block's, 1: the
// previous block's), bound to its performance. It starts from the default
// prototype; set 0's suppressed list is what the performance's "Hold" keeps
// back.
//
// Threads: built on the control side; written and read by the sub-rate pass.
class PerformanceChannelValues : public ChannelValues {
public:
    // `ownerData` is what the modulation sources read of the performance
    // (null: none).
    PerformanceChannelValues(Performance& performance, std::uint8_t index, const ChannelOwnerData* ownerData = nullptr);

    Performance& GetPerformance() const { return mPerformance; }
    std::uint8_t GetSetIndex() const override { return mIndex; }
    SuppressedMidiEventList& GetSuppressedMidiEventList() { return mSuppressed; }
    const SuppressedMidiEventList& GetSuppressedMidiEventList() const { return mSuppressed; }

private:
    Performance& mPerformance;
    const std::uint8_t mIndex;
    SuppressedMidiEventList mSuppressed;
};

} // namespace Quorvane
