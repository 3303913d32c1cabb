#pragma once

#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"
#include "Parameter/SlopedDiscreteRange.pb.h"

namespace Quorvane {

// The fade curve of a sloped range: "Linear" (0) or "Exponential" (1),
// stored as the SlopedDiscreteRange.Curve enumerator; any other stored
// number reads back as "Linear". Not modulatable.
class ParameterDescriptorCurveType final : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::SlopedDiscreteRange_Curve,
                                              ZarnProtocolMessage::SlopedDiscreteRange_Curve, 2, 0> {
    public:
        StorageConverter() : TableMappingStorageConverter({ZarnProtocolMessage::SlopedDiscreteRange_Curve_CURVE_LINEAR,
                                                           ZarnProtocolMessage::SlopedDiscreteRange_Curve_CURVE_EXPONENTIAL})
        {
        }
    };

    // The shared instance "SlopedDiscreteRange Curve Type", built on first
    // use (it takes the next descriptor id then).
    static ParameterDescriptorCurveType& GetInstance();

    ParameterDescriptorCurveType();
};

} // namespace Quorvane
