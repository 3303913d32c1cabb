/*
 * Passes the fixed parameter name to the integer descriptor and keeps the floor.
 */
#include "SubRate/Mixer/GainReductionMeterParameterDescriptor.h"

namespace Quorvane {

GainReductionMeterParameterDescriptor::GainReductionMeterParameterDescriptor(int floorDb)
    : IntParameterDescriptor("Gain Reduction Meter", nullptr, nullptr), mFloorDb(floorDb)
{
}

} // namespace Quorvane
