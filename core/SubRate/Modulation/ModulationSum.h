#pragma once

#include "Engine/Context/Float4.h"
#include "Parameter/ModulationSourceData.h"
#include "Parameter/ParameterModulation.h"

namespace Quorvane {

class ParameterBase;

// The sum of a parameter's modulations as this layer computes it: a
// Modulation's and a BuiltInModulation's contributions (known by their
// contribution tags) inline, any other modulation's through its virtual
// GetModulationValue, added to zeros in child order; bit for bit the sum of
// the virtual calls. A parameter's own modulations that the calling thread
// keeps as terms (ModulationTermCache) are summed by those. InstallModulationFactory installs it
// (SetModulationSumFunction).
//
// Audio side: no lock, no allocation, no system call.
namespace ModulationSum {

// The contribution tags of this layer's classes.
constexpr ParameterModulation::ContributionTag kModulationTag = 1;
constexpr ParameterModulation::ContributionTag kBuiltInTag = 2;

// A ModulationSumFunction.
Float4 Sum(ParameterBase& parent, const ServerObject::ChildList& children, const ModulationSourceData& voices);

} // namespace ModulationSum

} // namespace Quorvane
