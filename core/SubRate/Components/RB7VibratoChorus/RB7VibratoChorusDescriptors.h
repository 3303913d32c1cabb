#pragma once

#include "Parameter/Catalogue/BalanceParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorus.pb.h"

namespace Quorvane {

// The RB-7 Vibrato/Chorus's descriptors, in the order the unit builds them.
struct RB7VibratoChorusDescriptors {
    // "Preset", "Custom", stored as RB7VibratoChorus.Mode 0, 1; any other
    // number reads as "Preset". Modulatable.
    class ModeParameterDescriptor
        : public TableListParameterDescriptor<2, 0, ZarnProtocolMessage::RB7VibratoChorus_Mode> {
    public:
        explicit ModeParameterDescriptor(const char* name);
    };
    // "V1", "C1", "V2", "C2", "V3", "C3", stored as RB7VibratoChorus.Preset
    // 0..5; any other number reads as "V1". Modulatable.
    class PresetParameterDescriptor
        : public TableListParameterDescriptor<6, 0, ZarnProtocolMessage::RB7VibratoChorus_Preset> {
    public:
        explicit PresetParameterDescriptor(const char* name);
    };

    RB7VibratoChorusDescriptors();

    ModeParameterDescriptor mode;
    PresetParameterDescriptor preset;
    // The chorus share 0..100, shown "V70:C30"; stored as a float.
    BalanceParameterDescriptor customMix;
};

const RB7VibratoChorusDescriptors& GetRB7VibratoChorusDescriptors();

} // namespace Quorvane
