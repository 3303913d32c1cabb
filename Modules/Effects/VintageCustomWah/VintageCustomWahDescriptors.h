#pragma once

#include "Effects/VintageCustomWah/VintageCustomWahEffect.pb.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// "Vintage/Custom Wah Mode": "Preset", "Custom", stored as
// VintageCustomWahEffect.Mode 0 and 1; another stored number reads as
// "Preset". Not modulatable.
class VintageWahModeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::VintageCustomWahEffect_Mode, int, 2, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::VintageCustomWahEffect_Mode_MODE_PRESET,
                                            ZarnProtocolMessage::VintageCustomWahEffect_Mode_MODE_CUSTOM})
        {
        }
    };

    VintageWahModeParameterDescriptor();

private:
    StorageConverter mStorageConverter;
};

// "Vintage/Custom Wah Sweep Mode": "Auto", "Manual", "LFO", stored as
// VintageCustomWahEffect.SweepMode 0, 1, 2; another stored number reads as
// "Auto". Not modulatable.
class VintageWahSweepModeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::VintageCustomWahEffect_SweepMode, int, 3, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::VintageCustomWahEffect_SweepMode_SWEEP_MODE_AUTO,
                                            ZarnProtocolMessage::VintageCustomWahEffect_SweepMode_SWEEP_MODE_MANUAL,
                                            ZarnProtocolMessage::VintageCustomWahEffect_SweepMode_SWEEP_MODE_LFO})
        {
        }
    };

    VintageWahSweepModeParameterDescriptor();

private:
    StorageConverter mStorageConverter;
};

// The Vintage/Custom Wah's descriptors, in the order the unit builds them.
struct VintageCustomWahDescriptors {
    VintageWahModeParameterDescriptor mode;
    VintageWahSweepModeParameterDescriptor sweepMode;
};

const VintageCustomWahDescriptors& GetVintageCustomWahDescriptors();

} // namespace Quorvane
