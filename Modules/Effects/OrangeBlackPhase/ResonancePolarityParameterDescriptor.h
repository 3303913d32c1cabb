#pragma once

#include "Effects/OrangeBlackPhase/OrangeBlackPhaseEffect.pb.h"
#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseResonancePolarity.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// The phase effects' feedback sign: "+" (0) and "-" (1), stored as
// OrangeBlackPhaseEffect.ResonancePolarity; any other stored number reads as
// "+". Modulatable.
class ResonancePolarityParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::OrangeBlackPhaseEffect_ResonancePolarity,
                                              OrangeBlackPhaseResonancePolarity, 2, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter(
                  {ZarnProtocolMessage::OrangeBlackPhaseEffect_ResonancePolarity_RESONANCE_POLARITY_POSITIVE,
                   ZarnProtocolMessage::OrangeBlackPhaseEffect_ResonancePolarity_RESONANCE_POLARITY_NEGATIVE})
        {
        }
    };

    explicit ResonancePolarityParameterDescriptor(const char* name);

private:
    // The base only keeps its address; nothing reads it before it is built.
    StorageConverter mStorageConverter;
};

} // namespace Quorvane
