#pragma once

#include "Engine/Context/Float4.h"

namespace Quorvane {

class ModulatableIntParameterBase;
class ModulationSourceData;

// Linear amplitude factors of a modulated level parameter: one whose value
// counts tenths of a dB, whose minimum -850 means silence and whose
// modulation range starts at -1000 (-100.0 dB), as the minus-infinity gain
// descriptors of the catalogue give. A silent parameter modulated upwards
// starts from -100.0 dB; a level that modulation brings to -85.0 dB or below
// is silent. The modulated level stays within the descriptor's range.
//
// Audio side: no lock, no allocation, no system call.
namespace ModulatedLinearGain {

constexpr int kMinusInfinity = -850;
constexpr int kModulationFloor = -1000;
// ln(10)/200 and log2(10)/200: tenths of a dB to a natural or binary exponent.
constexpr float kTenthDbToNaturalExponent = 0.011512927f;
constexpr float kTenthDbToBinaryExponent = 0.016609643f;

// The four lanes of a voice vector, through VectorExp2 (without any
// modulation in the four lanes, the exact exponential of the value).
Float4 GetModulatedLinearGain(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices);
// Lane 0 alone, through the scalar exponential.
float GetModulatedLinearGainOfFirstLane(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices);

} // namespace ModulatedLinearGain

} // namespace Quorvane
