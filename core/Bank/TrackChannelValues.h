#pragma once

#include <cstdint>

#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {

class ChannelOwnerData;
class MixerPerformance;
class ServerObject;

// A track's own channel-value set: every MIDI message that reaches the
// track goes into it. Bound to the track; it starts from the default
// prototype.
//
// Threads: built on the control side; written and read by the sub-rate pass.
class TrackChannelValues : public ChannelValues {
public:
    // `ownerData` is what the modulation sources read of the track (null:
    // none).
    explicit TrackChannelValues(ServerObject& track, const ChannelOwnerData* ownerData = nullptr);

    ServerObject& GetTrack() const { return mTrack; }
    // The performance the track belongs to; null when it belongs to none.
    MixerPerformance* GetPerformance() const;

private:
    ServerObject& mTrack;
};

} // namespace Quorvane
