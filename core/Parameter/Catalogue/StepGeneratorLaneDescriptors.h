#pragma once

#include <string>

#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Descriptors/CentsParameterDescriptorTemplate.h"

namespace Quorvane {

using LaneLevelStepTransitionTypeParameterDescriptor = TableListParameterDescriptor<5, 4>;
using StepTransitionTypeParameterDescriptor = TableListParameterDescriptor<4, 0>;
using ParameterDescriptorFixedPitchSelect = TableListParameterDescriptor<4, 0>;
using ParameterDescriptorValueMode = TableListParameterDescriptor<4, 0>;

// A scale chosen among 26, stored as the protocol's ScaleType through one
// shared converter (an unknown stored value reads back as "Major").
class ParameterDescriptorScaleTypes : public FixedStringListParameterDescriptor {
public:
    static constexpr int kCount = 26;
    using StorageConverter = TableMappingStorageConverter<std::int32_t, int, kCount, 0>;
    static const StorageConverter::Table kStoredValues;
    static const char* const kTexts[kCount];

    // Built on first use; safe during static initialisation.
    static const StorageConverter& GetStorageConverterInstance();

    explicit ParameterDescriptorScaleTypes(const char* name);
};

namespace PitchModParamDescriptors {
// Semitones with a sign; one coarse step is two semitones.
class TransposeSemitonesParameterDescriptor : public IntegerParameterDescriptor {
public:
    TransposeSemitonesParameterDescriptor(const char* name, int minimum, int maximum, bool withModulationIntensity);
    int GetCoarseStepSize() const override { return 2; }
    std::string GetUnitText() const override { return "semitones"; }
};
} // namespace PitchModParamDescriptors

// A vector-envelope position -127..127 with a sign; coarse step 10.
class VectorEGPositionParamDesc : public IntegerParameterDescriptor {
public:
    VectorEGPositionParamDesc();
    int GetCoarseStepSize() const override { return 10; }
};

// Descriptors of the step generator's lanes and steps.
struct StepGeneratorLaneDescriptors {
    StepGeneratorLaneDescriptors();

    LaneLevelStepTransitionTypeParameterDescriptor fixedModPitchStepSmoothing;
    ParameterDescriptorScaleTypes fixedModPitchScaleType;
    LaneLevelStepTransitionTypeParameterDescriptor fixedModStepSeqStepSmoothing;
    CentsParameterDescriptorTemplate<1> waveSequenceStepTune;
    PitchModParamDescriptors::TransposeSemitonesParameterDescriptor waveSequenceStepTranspose;
    ParameterDescriptorFixedPitchSelect fixedPitchSelect;
    ParameterDescriptorScaleTypes pitchLaneScaleType;
    PitchModParamDescriptors::TransposeSemitonesParameterDescriptor pitchStepTranspose;
    StepTransitionTypeParameterDescriptor pitchStepTransitionType;
    ParameterDescriptorValueMode stepSeqValueMode;
    StepTransitionTypeParameterDescriptor stepSeqTransitionType;
    VectorEGPositionParamDesc vectorEGPosition;
    MinusInfinityGainDecibelParameterDescriptor volumeStepVolume;
};

const StepGeneratorLaneDescriptors& GetStepGeneratorLaneDescriptors();

} // namespace Quorvane
