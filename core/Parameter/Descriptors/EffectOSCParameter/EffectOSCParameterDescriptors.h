#pragma once

#include "Parameter/Descriptors/EffectOSCParameter/EffectOSCParameterDescriptors.pb.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {
namespace EffectOSCParameterDescriptors {

// An effect oscillator's mode: "Note (Key Follow)" (the carrier follows the
// played note) or "Fixed", stored as EffectOSC.Mode 0 and 1; another stored
// number reads as "Note (Key Follow)". Not modulatable.
class OSCModeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final : public TableMappingStorageConverter<ZarnProtocolMessage::EffectOSC_Mode, int, 2, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter(
                  {ZarnProtocolMessage::EffectOSC_Mode_MODE_NOTE, ZarnProtocolMessage::EffectOSC_Mode_MODE_FIXED})
        {
        }
    };

    explicit OSCModeParameterDescriptor(const char* name);

private:
    // The base only keeps its address; nothing reads it before it is built.
    StorageConverter mStorageConverter;
};

} // namespace EffectOSCParameterDescriptors
} // namespace Quorvane
