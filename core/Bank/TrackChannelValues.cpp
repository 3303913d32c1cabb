/*
 * Binds a channel-value set to one track and gives it the default prototype's values as its
 * starting state.
 */
#include "Bank/TrackChannelValues.h"

#include "Storage/ServerObject.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"

namespace Quorvane {

TrackChannelValues::TrackChannelValues(ServerObject& track, const ChannelOwnerData* ownerData) : mTrack(track)
{
    owner = ownerData;
    CopyFromPrototype(ChannelValuesPrototype::GetDefault());
}

MixerPerformance* TrackChannelValues::GetPerformance() const
{
    // Nothing is cached here; each call looks the performance up again.
    return FindMixerPerformance(&mTrack);
}

} // namespace Quorvane
