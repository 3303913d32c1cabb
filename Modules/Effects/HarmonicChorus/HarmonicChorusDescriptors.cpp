/*
 * Sets the names, limits and modulatable flags of the chorus's pre-delay time and split frequency.
 */
#include "Modules/Effects/HarmonicChorus/HarmonicChorusDescriptors.h"

namespace Quorvane {

HarmonicChorusDescriptors::HarmonicChorusDescriptors()
    : preDelayTime("HarmonicChorus Pre Delay Time", true, 0.0f, 0.05f),
      splitFrequency("HarmonicChorus High/Low Split Frequency", true, 40.0f, 15000.0f)
{
}

} // namespace Quorvane
