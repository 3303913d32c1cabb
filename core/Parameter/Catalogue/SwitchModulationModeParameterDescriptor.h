#pragma once

#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/SwitchModulationMode.pb.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// How an on/off switch reacts to its modulations: "Momentary", "Toggle",
// "Direct Control", stored as SwitchModulationMode 0, 1, 2 (another stored
// number reads as "Momentary"). Not modulatable.
class SwitchModulationModeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::SwitchModulationMode, int, 3, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::SWITCH_MODULATION_MODE_MOMENTARY,
                                            ZarnProtocolMessage::SWITCH_MODULATION_MODE_TOGGLE,
                                            ZarnProtocolMessage::SWITCH_MODULATION_MODE_DIRECT_CONTROL})
        {
        }
    };

    explicit SwitchModulationModeParameterDescriptor(const char* name);

private:
    // The base only keeps its address; nothing reads it before it is built.
    StorageConverter mStorageConverter;
};

} // namespace Quorvane
