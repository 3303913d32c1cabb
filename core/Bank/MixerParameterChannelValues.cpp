/*
 * Binds a set of channel values to its track and index and fills it from the default prototype.
 * The performance is looked up from the track on each call, not stored.
 */
#include "Bank/MixerParameterChannelValues.h"

#include "Storage/ServerObject.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"

namespace Quorvane {

MixerParameterChannelValues::MixerParameterChannelValues(ServerObject& track, std::uint8_t index,
                                                         const ChannelOwnerData* ownerData)
    : mTrack(track), mIndex(index)
{
    owner = ownerData;
    CopyFromPrototype(ChannelValuesPrototype::GetDefault());
}

MixerPerformance* MixerParameterChannelValues::GetPerformance() const
{
    return FindMixerPerformance(&mTrack);
}

} // namespace Quorvane
