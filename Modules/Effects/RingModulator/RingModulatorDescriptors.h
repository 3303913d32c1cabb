#pragma once

#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Catalogue/PitchTuneParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/EffectOSCParameter/EffectOSCParameterDescriptors.h"

namespace Quorvane {

// The Ring Modulator's descriptors, in the order the unit builds them.
struct RingModulatorDescriptors {
    RingModulatorDescriptors();

    // "Note (Key Follow)" or "Fixed", stored as EffectOSC.Mode 0 and 1.
    EffectOSCParameterDescriptors::OSCModeParameterDescriptor mode;
    // Tenths of a hertz 0 .. 120000, stored in hertz.
    LinearFrequencyParameterDescriptor<10> fixedFrequency;
    // Cents -4900 .. 4900, shown in semitones.
    PitchTuneParameterDescriptorTemplate<1> noteOffset;
};

const RingModulatorDescriptors& GetRingModulatorDescriptors();

} // namespace Quorvane
