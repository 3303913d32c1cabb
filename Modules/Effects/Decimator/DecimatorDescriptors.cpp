/*
 * Sets the names and limits of the two value descriptors specific to the Decimator.
 */
#include "Modules/Effects/Decimator/DecimatorDescriptors.h"

namespace Quorvane {

DecimatorDescriptors::DecimatorDescriptors()
    : samplingFrequency("Decimator Sampling Frequency", true, 1000.0f, 48000.0f),
      bit("Decimator Bit", nullptr, true, 4.0f, 24.0f)
{
}

} // namespace Quorvane
