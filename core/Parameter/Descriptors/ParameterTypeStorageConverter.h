#pragma once

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"
#include "Parameter/ParameterDescriptor.pb.h"

namespace Quorvane {

// Internal descriptor type (ParameterDescriptor::ParameterType) to the
// message enum ParameterDescriptor.Type: 6 ↔ 8, 7 ↔ 6, 8 ↔ 7, the others
// equal; unknown stored numbers read back as NUMERIC_INT.
class ParameterTypeStorageConverter final
    : public TableMappingStorageConverter<ZarnProtocolMessage::ParameterDescriptor_Type,
                                          ParameterDescriptor::ParameterType, 9, 0> {
public:
    ParameterTypeStorageConverter() : TableMappingStorageConverter({0, 1, 2, 3, 4, 5, 8, 6, 7}) {}

    // The shared instance; safe to use during static initialisation.
    static const ParameterTypeStorageConverter& GetInstance();
};

} // namespace Quorvane
