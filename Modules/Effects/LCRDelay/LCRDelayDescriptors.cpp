/*
 * Fixes the range of the delay times and the usage meter's scale.
 */
#include "Modules/Effects/LCRDelay/LCRDelayDescriptors.h"

namespace Quorvane {

LCRDelayDescriptors::LCRDelayDescriptors()
    : delayTime("LCR Delay Time", true, 0.0f, 5.46f), delayLineUsageMeter(262144)
{
}

} // namespace Quorvane
