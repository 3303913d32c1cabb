#pragma once

#include "Parameter/Descriptors/ExpressionModulationMode.pb.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// How modulation combines with an expression-controlled setting: "Add",
// "Multiply", "Overwrite", stored as ExpressionModulationMode 0, 2, 1
// (another stored number reads as "Add"). Not modulatable.
class ExpressionModulationModeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::ExpressionModulationMode, int, 3, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::EXPRESSION_MODULATION_MODE_ADD,
                                            ZarnProtocolMessage::EXPRESSION_MODULATION_MODE_MULTIPLY,
                                            ZarnProtocolMessage::EXPRESSION_MODULATION_MODE_OVERWRITE})
        {
        }
    };

    explicit ExpressionModulationModeParameterDescriptor(const char* name);

private:
    // The base only keeps its address; nothing reads it before it is built.
    StorageConverter mStorageConverter;
};

} // namespace Quorvane
