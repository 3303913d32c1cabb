#pragma once

#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"
#include "Parameter/Descriptors/TwoAlgorithmEQParameter/TwoAlgorithmEQParameterDescriptors.pb.h"

namespace Quorvane {
namespace TwoAlgorithmEQParameterDescriptors {

// The low band's corner: "Low" or "Mid-Low", stored as TwoAlgorithmEQ.LEQType
// (another stored number reads as "Low"). Not modulatable.
class LEQTypeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::TwoAlgorithmEQ_LEQType, int, 2, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::TwoAlgorithmEQ_LEQType_TYPE_LOW,
                                            ZarnProtocolMessage::TwoAlgorithmEQ_LEQType_TYPE_MID_LOW})
        {
        }
    };

    explicit LEQTypeParameterDescriptor(const char* name);

private:
    // The base only keeps its address; nothing reads it before it is built.
    StorageConverter mStorageConverter;
};

// The high band's corner: "High" or "Mid-High", stored as
// TwoAlgorithmEQ.HEQType (another stored number reads as "High"). Not
// modulatable.
class HEQTypeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::TwoAlgorithmEQ_HEQType, int, 2, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::TwoAlgorithmEQ_HEQType_TYPE_HIGH,
                                            ZarnProtocolMessage::TwoAlgorithmEQ_HEQType_TYPE_MID_HIGH})
        {
        }
    };

    explicit HEQTypeParameterDescriptor(const char* name);

private:
    StorageConverter mStorageConverter;
};

} // namespace TwoAlgorithmEQParameterDescriptors
} // namespace Quorvane
