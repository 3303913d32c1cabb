#pragma once

#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"

namespace Quorvane {

// Lists shown by position whose typed text is read as a number; a value
// outside the list shows as "".
using ModulationProcessTypeParameterDescriptor = NumberedListParameterDescriptor<8, 0>;
using GateOutputModeParameterDescriptor = NumberedListParameterDescriptor<3, 0>;
using GateControlSourceModeParameterDescriptor = NumberedListParameterDescriptor<2, 0>;
using ShapeModeParameterDescriptor = NumberedListParameterDescriptor<2, 0>;

// Descriptors of the modulation processes (none can be modulated).
struct ModulationProcessDescriptors {
    ModulationProcessDescriptors();

    ModulationProcessTypeParameterDescriptor processType;
    GateOutputModeParameterDescriptor gateOutputMode;
    GateControlSourceModeParameterDescriptor gateControlSourceMode;
    PercentHundredthsParameterDescriptor offsetLevel;
    PercentHundredthsParameterDescriptor offsetOffset;
    IntegerParameterDescriptor quantizeSteps;
    PercentHundredthsParameterDescriptor scaleAmount;
    ShapeModeParameterDescriptor shapeMode;
    PercentHundredthsParameterDescriptor sumAmount;
};

const ModulationProcessDescriptors& GetModulationProcessDescriptors();

} // namespace Quorvane
