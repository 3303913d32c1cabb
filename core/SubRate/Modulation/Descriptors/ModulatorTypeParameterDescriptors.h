#pragma once

#include "Parameter/Catalogue/TableListParameterDescriptor.h"

namespace Quorvane {

// The model a modulator slot holds: list positions stored as the field
// number of the chosen model in the Modulator message's modulator-type
// choice, 0 for none ("Off"). A stored number the list lacks reads as "Off".
inline constexpr int kModulatorTypeCount = 10;

// The type of a common modulator slot.
class ParameterDescriptorCommonModulatorType : public TableListParameterDescriptor<kModulatorTypeCount, 0> {
public:
    using TableListParameterDescriptor<kModulatorTypeCount, 0>::TableListParameterDescriptor;
};

// The type of a voice modulator slot.
class ParameterDescriptorVoiceModulatorType : public TableListParameterDescriptor<kModulatorTypeCount, 0> {
public:
    using TableListParameterDescriptor<kModulatorTypeCount, 0>::TableListParameterDescriptor;
};

} // namespace Quorvane
