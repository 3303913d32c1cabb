#pragma once

#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "SubRate/Descriptors/RhythmicStepGeneratorDurationParameterDescriptor.h"
#include "SubRate/Modulation/Descriptors/ClassicVectorEGParameterDescriptors.h"
#include "SubRate/Modulation/Descriptors/EnvelopeParameterDescriptors.h"
#include "SubRate/Modulation/Descriptors/ModulationSourceTessal8AmpEG.h"
#include "SubRate/Modulation/Descriptors/ModulatorTypeParameterDescriptors.h"

namespace Quorvane {

// The "Amp EG" modulation source, the modulator-type lists of the common and
// voice modulator slots, the curve and level descriptors every envelope
// shares, the classic vector envelope's descriptors and the level of the
// voice pan output. Members are built in declaration order, which is the
// order of their ids (the modulation source takes none).
struct ModulatorEnvelopeDescriptors {
    ModulatorEnvelopeDescriptors();

    // Stands for the voice's amplitude envelope in the product's program
    // patch.
    ModulationSourceTessal8AmpEG ampEG;

    ParameterDescriptorCommonModulatorType commonModulatorType;
    ParameterDescriptorVoiceModulatorType voiceModulatorType;

    // "Attack Curve", "Decay Curve", "Slope Curve", "Release Curve".
    ParameterDescriptorEGCurve egCurve;
    // The levels of envelopes with unipolar levels.
    ParameterDescriptorEGUnipolarExtendedLevel egUnipolarExtendedLevel;
    // The levels of envelopes with bipolar levels.
    BipolarLevelParamDesc egLevelBipolar;

    // Classic vector envelope.
    ParameterDescriptorClassicVEGVolumeMode vectorEGVolumeMode;
    ParameterDescriptorClassicVEGLoopType vectorEGLoopType;
    LoopCountParameterDescriptor vectorEGLoopRepeat;
    ParameterDescriptorSequenceMode vectorEGModes;
    // "RSG Step Time" of the vector envelope: 0 to 60 s.
    RhythmicStepGeneratorDurationParameterDescriptor vectorEGStepTime;

    // "Level" of the voice pan output, up to 0 dB.
    MinusInfinityGainDecibelParameterDescriptor panOutputLevel;
};

const ModulatorEnvelopeDescriptors& GetModulatorEnvelopeDescriptors();

// The modulator-type list of both slot kinds, by position: its texts, and
// the field numbers of lfo, eg, adsr, key_track, note_table, step_sequencer,
// number_generator, modulation_processor and classic_vector_eg in the
// Modulator message's modulator_type choice that they are stored as (0 when
// none is set).
inline constexpr const char* kModulatorTypeTexts[kModulatorTypeCount] = {
    "Off",       "LFO",        "EG",
    "ADSR",      "Key Track",  "Note Table",
    "Step Sequencer", "Number Generator", "Modulation Processor",
    "Vector EG",
};
inline constexpr ParameterDescriptorCommonModulatorType::StorageConverter::Table kModulatorTypeStoredNumbers = {
    0, 10, 20, 21, 30, 31, 42, 50, 60, 71,
};

} // namespace Quorvane
