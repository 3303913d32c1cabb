/*
 * Sets the limits of the limiter's descriptors, given in dB and milliseconds rather than in raw
 * tenths and twentieths.
 */
#include "Modules/Effects/MasteringLimiter/MasteringLimiterDescriptors.h"

namespace Quorvane {

MasteringLimiterDescriptors::MasteringLimiterDescriptors()
    : threshold("Mastering Limiter Threshold", nullptr, true, -30.0f, 0.0f),
      ceiling("Mastering Limiter Ceiling", nullptr, true, -30.0f, 0.0f),
      release("Mastering Limiter Release", true, 0.65f, 1000.0f)
{
}

} // namespace Quorvane
