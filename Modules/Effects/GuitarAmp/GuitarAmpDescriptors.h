#pragma once

#include "Modules/Effects/EffectListParameterDescriptor.h"
#include "Modules/Effects/GuitarAmp/DriveKnobParameterDescriptor.h"
#include "Modules/Effects/GuitarAmp/VolumeKnobParameterDescriptor.h"
#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"

namespace Quorvane {

// The sixteen amplifier models, "QEL JV18" .. "Tweed 4x10".
class GuitarAmpParameterDescriptor : public EffectListParameterDescriptor<16> {
public:
    using EffectListParameterDescriptor<16>::EffectListParameterDescriptor;
};

// The ten cabinets, "Tweed - 1x12" .. "US V30 - 4x12".
class StereoGuitarCabinetParameterDescriptor : public EffectListParameterDescriptor<10> {
public:
    using EffectListParameterDescriptor<10>::EffectListParameterDescriptor;
};

// The Guitar Amp's descriptors, in the order the unit builds them (its
// model tables follow them, GuitarAmpModels.h).
struct GuitarAmpDescriptors {
    GuitarAmpDescriptors();

    // 20 .. 1000, 50 .. 10000, 300 .. 10000 and 500 .. 20000 Hz.
    LinearFrequencyParameterDescriptor<1> eqBand1;
    LinearFrequencyParameterDescriptor<1> eqBand2;
    LinearFrequencyParameterDescriptor<1> eqBand3;
    LinearFrequencyParameterDescriptor<1> eqBand4;
    GuitarAmpParameterDescriptor type;
    StereoGuitarCabinetParameterDescriptor cabinetType;
    // A text of at most 9 characters.
    StringParameterDescriptor toneMode;
    DriveKnobParameterDescriptor drive;
    VolumeKnobParameterDescriptor volume;
};

const GuitarAmpDescriptors& GetGuitarAmpDescriptors();

} // namespace Quorvane
