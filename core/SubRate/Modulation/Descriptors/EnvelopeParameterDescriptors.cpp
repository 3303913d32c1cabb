#include "SubRate/Modulation/Descriptors/EnvelopeParameterDescriptors.h"

#include <memory>

namespace Quorvane {

ParameterDescriptorEGUnipolarExtendedLevel::ParameterDescriptorEGUnipolarExtendedLevel()
    : ScaledValueParameterDescriptor<1>("EG UnipolarExtendedLevel", nullptr, false, 0.0f, 100.0f)
{
    SetModulationIntensityDescriptor(
        std::make_unique<EGUnipolarExtendedLevelModulationIntensityParameterDescriptor>(this));
}

} // namespace Quorvane
