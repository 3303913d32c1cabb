#pragma once

#include "Modules/Effects/BlackChorus/EffectBlackChorus.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"

namespace Quorvane {

// "Black Chorus Effect Mode": "Chorus", "Pitch Modulation", "Flanger",
// stored as BlackChorusEffect.EffectMode 0, 1, 2; any other number reads as
// "Chorus". Modulatable.
class EffectModeParameterDescriptor
    : public TableListParameterDescriptor<3, 0, ZarnProtocolMessage::BlackChorusEffect_EffectMode,
                                          EffectBlackChorus::EffectMode> {
public:
    explicit EffectModeParameterDescriptor(const char* name);
};

// "Black Chorus Output Mode": "Mono", "Stereo", stored as
// BlackChorusEffect.OutputMode 0, 1; any other number reads as "Mono".
// Modulatable.
class OutputModeParameterDescriptor
    : public TableListParameterDescriptor<2, 0, ZarnProtocolMessage::BlackChorusEffect_OutputMode,
                                          EffectBlackChorus::OutputMode> {
public:
    explicit OutputModeParameterDescriptor(const char* name);
};

// The Black Chorus/Flanger's descriptors, in the order the unit builds them.
struct BlackChorusDescriptors {
    BlackChorusDescriptors();

    // -85.0 dB (silence) .. 0.0 dB in tenths, modulatable.
    MinusInfinityGainDecibelParameterDescriptor inputTrim;
    EffectModeParameterDescriptor effectMode;
    OutputModeParameterDescriptor outputMode;
};

const BlackChorusDescriptors& GetBlackChorusDescriptors();

} // namespace Quorvane
