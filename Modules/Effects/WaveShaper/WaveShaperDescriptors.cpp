/*
 * Gives both descriptors their parameter names and the scale gain its limits.
 */
#include "Modules/Effects/WaveShaper/WaveShaperDescriptors.h"

namespace Quorvane {

WaveShaperDescriptors::WaveShaperDescriptors()
    : type("Wave Shaper Type"), scaleGain("Scale Gain", nullptr, true, -36.0f, 36.0f)
{
}

} // namespace Quorvane
