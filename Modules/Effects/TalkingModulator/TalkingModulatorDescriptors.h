#pragma once

#include <string>

#include "Effects/TalkingModulator/TalkingModulatorEffect.pb.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// "Talking Modulator Sweep Mode": "Manual", "LFO", stored as
// TalkingModulatorEffect.SweepMode 0 and 1; another stored number reads as
// "Manual". Not modulatable.
class TalkingModulatorSweepModeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::TalkingModulatorEffect_SweepMode, int, 2, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::TalkingModulatorEffect_SweepMode_SWEEP_MODE_MANUAL,
                                            ZarnProtocolMessage::TalkingModulatorEffect_SweepMode_SWEEP_MODE_Lfo})
        {
        }
    };

    TalkingModulatorSweepModeParameterDescriptor();

private:
    StorageConverter mStorageConverter;
};

// "Talking Modulator Voice": a vowel 0..4, shown "A", "I", "U", "E", "O"
// (another integer shows "", a value that is not an integer "A").
// Modulatable.
class TalkingModulatorVoiceParameterDescriptor : public ScaledValueParameterDescriptor<1> {
public:
    TalkingModulatorVoiceParameterDescriptor();
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

// "Talking Modulator Manual Voice Control": 0..100 between the bottom, the
// centre and the top vowel, shown "Bottom", "Bottom 30:20 Center" (20),
// "Center", "Center 30:20 Top" (70), "Top"; another integer shows "", a
// value that is not an integer "Bottom". Modulatable.
class ManualVoiceControlParameterDescriptor : public ScaledValueParameterDescriptor<1> {
public:
    ManualVoiceControlParameterDescriptor();
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

// The Talking Modulator's descriptors, in the order the unit builds them.
struct TalkingModulatorDescriptors {
    TalkingModulatorSweepModeParameterDescriptor sweepMode;
    TalkingModulatorVoiceParameterDescriptor voice;
    ManualVoiceControlParameterDescriptor manualVoiceControl;
};

const TalkingModulatorDescriptors& GetTalkingModulatorDescriptors();

} // namespace Quorvane
