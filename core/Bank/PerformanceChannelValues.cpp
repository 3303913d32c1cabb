/*
 * Sets up a new channel-value set: its owner data first, then a copy of the default prototype's
 * values.
 */
#include "Bank/PerformanceChannelValues.h"

#include "SubRate/Modulation/ChannelValuesPrototype.h"

namespace Quorvane {

PerformanceChannelValues::PerformanceChannelValues(Performance& performance, std::uint8_t index,
                                                   const ChannelOwnerData* ownerData)
    : mPerformance(performance), mIndex(index)
{
    owner = ownerData;
    CopyFromPrototype(ChannelValuesPrototype::GetDefault());
}

} // namespace Quorvane
