#pragma once

#include "Engine/Context/Float4.h"
#include "Parameter/ModulatableIntParameterBase.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

// A parameter's modulated values as the modulator models read them at every
// step, each exactly what the parameter's operation of the same name answers
// for the data: from the calling thread's kept terms of its modulations
// (ModulationTermCache) where they have them and this layer's sum is the
// installed one, in one call that reads neither the child list nor the
// modulations nor the descriptors; otherwise through the parameter's own
// operation.
//
// Audio side: no lock, no allocation, no system call.
namespace ModulatedValueReads {

// parameter.GetModulationSum(&data).
Float4 GetModulationSum(const ModulatableIntParameterBase& parameter, const ModulationSourceData& data);
// parameter.GetClampedModulatedValue(&data).
Float4 GetClampedModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData& data);
// parameter.GetRoundedModulatedValue(&data).
Int4 GetRoundedModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData& data);

} // namespace ModulatedValueReads

} // namespace Quorvane
