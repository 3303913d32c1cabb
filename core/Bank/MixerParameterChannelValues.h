#pragma once

#include <cstdint>

#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {

class ChannelOwnerData;
class MixerPerformance;
class ServerObject;

// One of a sounding track's two sets that its mixer parameters' modulation
// reads (0 and 1). Bound to the track; it starts from the default prototype.
//
// Threads: built on the control side; written and read by the sub-rate pass.
class MixerParameterChannelValues : public ChannelValues {
public:
    MixerParameterChannelValues(ServerObject& track, std::uint8_t index, const ChannelOwnerData* ownerData = nullptr);

    ServerObject& GetTrack() const { return mTrack; }
    MixerPerformance* GetPerformance() const;
    std::uint8_t GetSetIndex() const override { return mIndex; }

private:
    ServerObject& mTrack;
    const std::uint8_t mIndex;
};

} // namespace Quorvane
