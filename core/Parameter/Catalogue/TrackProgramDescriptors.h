/*
 * Groups the track and program descriptors in one struct that its constructor fills and a getter
 * shares as a constant. In each table alias the first template argument equals the number of texts
 * and stored numbers given by the constructor.
 */
#pragma once

#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Descriptors/CentsParameterDescriptorTemplate.h"
#include "SubRate/VoiceModels/Descriptors/ParameterDescriptorPatchVoiceType.h"

namespace Quorvane {

using ParameterDescriptorTrackType = TableListParameterDescriptor<3, 0>;
using ParameterDescriptorVectorEGOutputSelect = TableListParameterDescriptor<5, 4>;
using ParameterDescriptorAssignableMacroType = TableListParameterDescriptor<4, 0>;

// Descriptors of bus volume, tracks, assignable macros, programs and the
// program patch's voice type.
struct TrackProgramDescriptors {
    TrackProgramDescriptors();

    // Members are initialised in this order, whatever the order of the constructor's list, so keep
    // the two alike.
    MinusInfinityGainDecibelParameterDescriptor busVolume;
    ParameterDescriptorTrackType trackType;
    IntegerParameterDescriptor trackOctaveShift;
    CentsParameterDescriptorTemplate<1> trackTune;
    ParameterDescriptorVectorEGOutputSelect vectorEGOutputSelect;
    ParameterDescriptorAssignableMacroType assignableMacroType;
    IntegerParameterDescriptor pitchTranspose;
    // Held in tenths of a cent, unlike trackTune: a coarse step of 100 units here is ten cents.
    CentsParameterDescriptorTemplate<10> programRandomPitch;
    MinusInfinityGainDecibelParameterDescriptor programVolume;
    ParameterDescriptorPatchVoiceType patchVoiceType;
};

const TrackProgramDescriptors& GetTrackProgramDescriptors();

} // namespace Quorvane
